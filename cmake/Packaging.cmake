# Installs the program as a Linux desktop application and packages it for Debian.
#
# Every name, version and text of the install tree and the package comes from the built-in
# configuration, desktop/nerio.conf.json, the file the executable compiles in, so the
# installed program, its desktop entry, its metadata and its package always agree.
# desktop/CMakeLists.txt holds the install rules; this file reads the configuration for
# them and sets up CPack (`make package`, or the build's `package` target).
include(GNUInstallDirs)

set(NERIO_CONFIG_FILE "${CMAKE_SOURCE_DIR}/desktop/nerio.conf.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NERIO_CONFIG_FILE}")
file(READ "${NERIO_CONFIG_FILE}" _nerio_conf)

# nerio_config_text(<var> <key>...): the text at <key>... of the configuration; empty for
# a JSON null (an absent optional setting).
function(nerio_config_text var)
  string(JSON type TYPE "${_nerio_conf}" ${ARGN})
  set(value "")
  if(NOT type STREQUAL "NULL")
    string(JSON value GET "${_nerio_conf}" ${ARGN})
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

nerio_config_text(NERIO_IDENTIFIER identifier)
nerio_config_text(NERIO_PRODUCT_NAME product_name)
nerio_config_text(NERIO_PACKAGE_VERSION package version)
nerio_config_text(NERIO_PACKAGE_SUMMARY package description)
nerio_config_text(NERIO_PACKAGE_AUTHORS package authors)
nerio_config_text(NERIO_PUBLISHER bundle publisher)

# The icons for the icon theme: the PNG files of icon_files, by the size their names give
# ("NxN.png", and "NxN@2x.png" for twice that). The other formats are for other systems.
set(NERIO_THEME_ICON_SIZES "")
set(NERIO_THEME_ICON_FILES "")
string(JSON _icon_count LENGTH "${_nerio_conf}" bundle icon_files)
math(EXPR _last "${_icon_count} - 1")
foreach(i RANGE ${_last})
  string(JSON icon GET "${_nerio_conf}" bundle icon_files ${i})
  if(icon MATCHES "([0-9]+)x([0-9]+)(@2x)?\\.png$")
    set(size ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_3)
      math(EXPR size "${size} * 2")
    endif()
    list(APPEND NERIO_THEME_ICON_SIZES ${size})
    list(APPEND NERIO_THEME_ICON_FILES "${CMAKE_SOURCE_DIR}/desktop/${icon}")
  endif()
endforeach()

# The release date of the version: the day the configuration, which holds the version, was
# last committed; the configure day (or SOURCE_DATE_EPOCH's) outside a git checkout.
find_package(Git QUIET)
set(NERIO_RELEASE_DATE "")
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%cs -- "${NERIO_CONFIG_FILE}"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE NERIO_RELEASE_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT NERIO_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
  string(TIMESTAMP NERIO_RELEASE_DATE "%Y-%m-%d" UTC)
endif()

# The Debian package: named after the program, versioned as the package description, and
# depending on the packages of the libraries the executable links (dpkg-shlibdeps).
string(TOLOWER "${NERIO_PRODUCT_NAME}" CPACK_PACKAGE_NAME)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION "${NERIO_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${NERIO_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${NERIO_PACKAGE_SUMMARY}")
set(CPACK_PACKAGE_VENDOR "${NERIO_PUBLISHER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NERIO_PACKAGE_AUTHORS}")
if(NERIO_PUBLISHER)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NERIO_PUBLISHER}")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The HTTPS client, the audio output and the MP3 decoder are opened on first use, so the
# dependency scan does not see them.
loaded_library_packages(CPACK_DEBIAN_PACKAGE_DEPENDS CURL SDL2 MPG123)
set(CPACK_STRIP_FILES ON)
include(CPack)
