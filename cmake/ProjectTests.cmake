include(GoogleTest)

# project_unit_test(<name> SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK <resource>])
# A GoogleTest executable whose cases become CTest tests labelled "unit" (select one
# area with ctest -R). Unit tests run in the sanitizer build too. LABELS is accepted
# for documentation; discovered cases carry the single label "unit".
# RESOURCE_LOCK names a resource the cases share (a token folder, say): CTest then runs
# them one at a time.
function(project_unit_test name)
  if(NOT GTest_FOUND)
    return()  # a build of the program alone: no test framework installed
  endif()
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties LABELS unit)
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# project_e2e_test(<name> SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK ...] [PRIVATE_NETWORK])
# A GoogleTest executable run under its own X display, whose socket and keymap
# files no other X server shares, with HOME and the XDG folders in a fresh temporary
# directory (tests/e2e/with-display). PRIVATE_NETWORK runs it in a network namespace of
# its own (tests/e2e/with-private-network), so that its port 1430 is its own and it needs
# no lock against other tests.
function(project_e2e_test name)
  if(NOT GTest_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "PRIVATE_NETWORK" "" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(prefix "")
  if(ARG_PRIVATE_NETWORK)
    # The build folder stays in view when it lives under /tmp (the source folder always does).
    set(prefix "${CMAKE_SOURCE_DIR}/tests/e2e/with-private-network" --keep "${CMAKE_BINARY_DIR}")
  endif()
  add_test(NAME ${name}
    COMMAND ${prefix} "${CMAKE_SOURCE_DIR}/tests/e2e/with-display" $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS "e2e;${ARG_LABELS}" TIMEOUT 600)
  if(ARG_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
endfunction()

# add_present_subdirectories(<dir> ...): add each dir that has a CMakeLists.txt.
macro(add_present_subdirectories)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
