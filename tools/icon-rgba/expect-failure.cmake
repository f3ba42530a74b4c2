# cmake -DCOMMAND=<;-list> -DMESSAGE=<regex> -P expect-failure.cmake
# Passes when COMMAND exits with a status other than 0 and its standard error
# matches MESSAGE.
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE status ERROR_VARIABLE errors OUTPUT_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "expected a failure, but the command succeeded: ${COMMAND}")
endif()
if(NOT errors MATCHES "${MESSAGE}")
  message(FATAL_ERROR "the command failed (${status}), but its message does not match\n"
                      "  expected: ${MESSAGE}\n  got: ${errors}")
endif()
message(STATUS "failed as expected: ${errors}")
