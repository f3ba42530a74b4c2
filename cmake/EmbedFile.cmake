# embed_files(<target> NAMESPACE <ns> FILES <symbol>=<path> ...)
#
# Makes a static library <target> that links the given files' bytes into the
# executable unchanged (assembler .incbin, so large files cost no compile time)
# and a header <target>.h declaring, in namespace <ns>, per file
#   std::span<const std::uint8_t> <symbol>()
#   std::string_view <symbol>_text()     (the same bytes, for text files) The data is regenerated when a file changes.
function(embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_embed")
  file(MAKE_DIRECTORY "${out_dir}")
  set(asm "")
  set(decls "")
  set(defs "")
  set(deps "")
  foreach(entry IN LISTS ARG_FILES)
    string(FIND "${entry}" "=" eq)
    string(SUBSTRING "${entry}" 0 ${eq} symbol)
    math(EXPR rest "${eq} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(mangled "embed_${target}_${symbol}")
    string(MAKE_C_IDENTIFIER "${mangled}" mangled)
    string(APPEND asm
      "    .section .rodata.${mangled},\"a\"\n"
      "    .balign 16\n"
      "    .globl ${mangled}_begin\n"
      "${mangled}_begin:\n"
      "    .incbin \"${path}\"\n"
      "    .globl ${mangled}_end\n"
      "${mangled}_end:\n"
      "    .byte 0\n")
    string(APPEND decls "std::span<const std::uint8_t> ${symbol}();\n"
                        "std::string_view ${symbol}_text();\n")
    string(APPEND defs
      "extern \"C\" const std::uint8_t ${mangled}_begin[];\n"
      "extern \"C\" const std::uint8_t ${mangled}_end[];\n"
      "std::span<const std::uint8_t> ${ARG_NAMESPACE}::${symbol}() {\n"
      "  return {${mangled}_begin, static_cast<std::size_t>(${mangled}_end - ${mangled}_begin)};\n"
      "}\n"
      "std::string_view ${ARG_NAMESPACE}::${symbol}_text() {\n"
      "  return {reinterpret_cast<const char*>(${mangled}_begin), static_cast<std::size_t>(${mangled}_end - ${mangled}_begin)};\n"
      "}\n")
    list(APPEND deps "${path}")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  file(CONFIGURE OUTPUT "${out_dir}/${target}.S" CONTENT "${asm}")
  file(CONFIGURE OUTPUT "${out_dir}/${target}.h" CONTENT
    "#pragma once\n#include <cstddef>\n#include <cstdint>\n#include <span>\n#include <string_view>\n\nnamespace ${ARG_NAMESPACE} {\n${decls}}\n")
  file(CONFIGURE OUTPUT "${out_dir}/${target}.cpp" CONTENT
    "#include \"${target}.h\"\n\n${defs}")
  set_source_files_properties("${out_dir}/${target}.S" PROPERTIES OBJECT_DEPENDS "${deps}")
  add_library(${target} STATIC "${out_dir}/${target}.S" "${out_dir}/${target}.cpp")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()
