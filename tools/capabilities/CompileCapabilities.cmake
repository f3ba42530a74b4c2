# compile_capabilities(<target> FILE <capabilities.json> [NAMESPACE <ns>] [FUNCTION <name>]
#                      [DEVELOPMENT <bool>])
#
# Compiles a capability file into a static library <target> of constant data,
# with a header <target>.h that declares, in namespace <ns> (default
# "capabilities"),
#   const shell::acl::CapabilityConstants& <name>();   (default name "tables")
# Regenerated when the file or the compiler changes; a file that does not
# resolve against the manifests fails the build. The file's development pages
# are granted only with DEVELOPMENT set to a true value.
function(compile_capabilities target)
  cmake_parse_arguments(ARG "" "FILE;NAMESPACE;FUNCTION;DEVELOPMENT" "" ${ARGN})
  if(NOT ARG_FILE)
    message(FATAL_ERROR "compile_capabilities(${target}): FILE is required")
  endif()
  if(NOT ARG_NAMESPACE)
    set(ARG_NAMESPACE capabilities)
  endif()
  if(NOT ARG_FUNCTION)
    set(ARG_FUNCTION tables)
  endif()
  set(development "")
  if(ARG_DEVELOPMENT)
    set(development development)
  endif()
  get_filename_component(file "${ARG_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_capabilities")
  file(MAKE_DIRECTORY "${out_dir}")
  # Rewritten only when the setting changes, so that a change rebuilds the tables with
  # every generator.
  file(CONFIGURE OUTPUT "${out_dir}/development.txt" CONTENT "${development}\n")
  add_custom_command(
    OUTPUT "${out_dir}/${target}.h" "${out_dir}/${target}.cpp"
    COMMAND capabilities_compiler "${file}" "${out_dir}" ${target} ${ARG_NAMESPACE} ${ARG_FUNCTION} ${development}
    DEPENDS capabilities_compiler "${file}" "${out_dir}/development.txt"
    COMMENT "Compiling capabilities ${file}"
    VERBATIM)
  add_library(${target} STATIC "${out_dir}/${target}.cpp" "${out_dir}/${target}.h")
  target_include_directories(${target} PUBLIC "${out_dir}")
  target_link_libraries(${target} PUBLIC shell_acl)
endfunction()
