# icon_rgba(<target> PNG <path> FUNCTION <[namespace::]name> [SIZE <width>x<height>])
#
# Decodes a PNG file at build time (tools/icon-rgba) and makes a static
# library <target> holding its pixels as constant data, with a header
# <target>.h that declares, in the function's namespace,
#
#   shell::IconImage <name>();
#
# returning { rgba, width, height }: 4 bytes a pixel (red, green, blue, alpha),
# rows from the top. The struct is declared in "shell/app/icon_image.h", which
# the library's users see through its include path. The data is regenerated
# when the PNG changes. A file that is not a decodable PNG, or (with SIZE) one
# of another size, fails the build with a message naming the file and the cause.
#
#   icon_rgba(nerio_window_icon PNG icons/32x32.png
#             FUNCTION nerio::default_window_icon SIZE 32x32)
#   target_link_libraries(nerio_lib PRIVATE nerio_window_icon)
#   #include "nerio_window_icon.h"
#
# Relative paths are taken from the calling directory. The generator target
# icon-rgba and the header target icon_rgba_image come from tools/icon-rgba,
# which the build adds before every directory that can call this function.
function(icon_rgba target)
  cmake_parse_arguments(ARG "" "PNG;FUNCTION;SIZE" "" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "icon_rgba(${target}): unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PNG OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "icon_rgba(${target}): PNG <path> and FUNCTION <name> are required")
  endif()
  if(NOT TARGET icon-rgba OR NOT TARGET icon_rgba_image)
    message(FATAL_ERROR "icon_rgba(${target}): the icon-rgba generator is not defined yet "
                        "(tools/icon-rgba must be added before this directory)")
  endif()
  get_filename_component(png "${ARG_PNG}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "icon_rgba(${target}): ${png} does not exist")
  endif()

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_icon")
  set(source "${out_dir}/${target}.cpp")
  set(header "${out_dir}/${target}.h")
  set(size_option "")
  if(ARG_SIZE)
    set(size_option --size "${ARG_SIZE}")
  endif()
  file(MAKE_DIRECTORY "${out_dir}")
  add_custom_command(
    OUTPUT "${source}" "${header}"
    COMMAND icon-rgba --png "${png}" --function "${ARG_FUNCTION}"
                      --source "${source}" --header "${header}" ${size_option}
    DEPENDS icon-rgba "${png}"
    COMMENT "Decoding ${ARG_PNG} into RGBA pixels for ${ARG_FUNCTION}()"
    VERBATIM)
  add_library(${target} STATIC "${source}" "${header}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  target_link_libraries(${target} PUBLIC icon_rgba_image)
endfunction()
