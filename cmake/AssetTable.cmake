# shell_add_asset_table(<target> EXPORT_DIR <dir> FUNCTION <ns::name>
#                       [DEPENDS <file-or-target>...] [JOBS <n>])
#
# Makes a static library <target> holding the asset table of a web export:
# the tools/asset-table generator compresses every file of EXPORT_DIR at build
# time (in parallel, JOBS threads, default every CPU it may use) into a blob
# that is linked in with .incbin, and a generated source with the perfect-hash
# tables. A header <target>.h declares
#   shell::AssetTable <ns::name>();
# which returns the table over that constant data.
#
# Every build first lists the export (each folder and file with its size and
# time) into a listing file that is rewritten only when it changes; the table
# depends on that listing, so adding, removing or changing any file
# regenerates it, and nothing else does. The export's own paths never reach
# the build tool: real exports have folders such as "(auth)" and "[id]", which
# make would read as archive members in a dependency list, and names with
# spaces, "#", "$" or "%", which build files treat specially.
# DEPENDS names what produces the export when the build makes it.
function(shell_add_asset_table target)
  cmake_parse_arguments(ARG "" "EXPORT_DIR;FUNCTION;JOBS" "DEPENDS" ${ARGN})
  if(NOT ARG_EXPORT_DIR OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "shell_add_asset_table(${target}): EXPORT_DIR and FUNCTION are required")
  endif()
  if(NOT ARG_FUNCTION MATCHES "^([A-Za-z_][A-Za-z0-9_]*::)*[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "shell_add_asset_table(${target}): FUNCTION \"${ARG_FUNCTION}\" is not a C++ name")
  endif()
  get_filename_component(export_dir "${ARG_EXPORT_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")

  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_asset_table")
  set(blob "${out}/${target}.bin")
  set(source "${out}/${target}.cpp")
  set(header "${out}/${target}.h")
  set(asm "${out}/${target}.S")
  string(MAKE_C_IDENTIFIER "asset_table_${target}" symbol)

  # The declaration, in the namespace the name gives (if any).
  string(FIND "${ARG_FUNCTION}" "::" sep REVERSE)
  if(sep EQUAL -1)
    set(declaration "shell::AssetTable ${ARG_FUNCTION}();\n")
  else()
    string(SUBSTRING "${ARG_FUNCTION}" 0 ${sep} ns)
    math(EXPR name_start "${sep} + 2")
    string(SUBSTRING "${ARG_FUNCTION}" ${name_start} -1 name)
    set(declaration "namespace ${ns} {\nshell::AssetTable ${name}();\n}  // namespace ${ns}\n")
  endif()
  file(CONFIGURE OUTPUT "${header}" CONTENT
    "#pragma once\n// The asset table built from ${export_dir}.\n\n#include \"shell/assets/asset_table.h\"\n\n${declaration}")

  file(CONFIGURE OUTPUT "${asm}" CONTENT
"    .section .rodata.${symbol},\"a\"
    .balign 16
    .globl ${symbol}_begin
    .hidden ${symbol}_begin
${symbol}_begin:
    .incbin \"${blob}\"
    .globl ${symbol}_end
    .hidden ${symbol}_end
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")

  set(jobs_args "")
  if(ARG_JOBS)
    set(jobs_args --jobs ${ARG_JOBS})
  endif()
  set(listing "${out}/${target}.listing")
  add_custom_target(${target}_listing
    COMMAND asset-table --export "${export_dir}" --listing "${listing}"
    BYPRODUCTS "${listing}"
    DEPENDS ${ARG_DEPENDS}
    COMMENT "Listing the export of asset table ${target}"
    VERBATIM)
  add_custom_command(
    OUTPUT "${source}" "${blob}"
    COMMAND asset-table --export "${export_dir}" --blob "${blob}" --source "${source}"
            --header "${target}.h" --function "${ARG_FUNCTION}" --symbol "${symbol}" ${jobs_args}
    DEPENDS asset-table "${listing}" ${ARG_DEPENDS}
    COMMENT "Building asset table ${target}"
    VERBATIM)
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${blob}")

  add_library(${target} STATIC "${asm}" "${source}")
  add_dependencies(${target} ${target}_listing)
  target_include_directories(${target} PUBLIC "${out}")
  target_link_libraries(${target} PUBLIC shell_assets)
endfunction()
