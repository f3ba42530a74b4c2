# Libraries that the program opens on first use (shell/util/loaded_library.h) instead of
# linking: their targets get the headers and the loader's name of the library, never a
# link to it.

# The SONAME of the library that pkg-config module PREFIX (as found by pkg_check_modules)
# links, in OUT_VAR: the name the dynamic loader looks for at run time.
function(library_soname PREFIX OUT_VAR)
  set(soname "")
  foreach(path IN LISTS ${PREFIX}_LINK_LIBRARIES)
    if(NOT soname AND EXISTS "${path}")
      execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${path}" OUTPUT_VARIABLE dump ERROR_QUIET)
      if(dump MATCHES "SONAME +([^ \n]+)")
        set(soname "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  if(NOT soname)
    message(FATAL_ERROR "cannot read the SONAME of ${PREFIX} from ${${PREFIX}_LINK_LIBRARIES}")
  endif()
  set(${OUT_VAR} "${soname}" PARENT_SCOPE)
endfunction()

# Gives TARGET the headers and compile options of IMPORTED (a PkgConfig:: target) and the
# definition DEFINE="<soname>", without linking the library.
function(use_loaded_library TARGET PREFIX IMPORTED DEFINE)
  library_soname(${PREFIX} soname)
  target_include_directories(${TARGET} PRIVATE $<TARGET_PROPERTY:${IMPORTED},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${TARGET} PRIVATE $<TARGET_PROPERTY:${IMPORTED},INTERFACE_COMPILE_OPTIONS>)
  target_compile_definitions(${TARGET} PRIVATE ${DEFINE}="${soname}")
  target_link_libraries(${TARGET} PRIVATE shell_util ${CMAKE_DL_LIBS})
endfunction()
