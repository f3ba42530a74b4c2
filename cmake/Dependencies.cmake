# Every outside library, as imported targets. All come from Debian packages
# (scripts/install-deps installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.74 REQUIRED)
# The tests' framework: without it the program still builds (`make run`), the tests do not.
find_package(GTest QUIET)
find_package(benchmark QUIET)

pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(P11KIT REQUIRED p11-kit-1)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)

# The PKCS #11 header only: modules are loaded at run time with dlopen.
add_library(pkcs11_headers INTERFACE)
target_include_directories(pkcs11_headers INTERFACE ${P11KIT_INCLUDE_DIRS})
target_link_libraries(pkcs11_headers INTERFACE ${CMAKE_DL_LIBS})

# Libraries opened on first use rather than linked.
include(LoadedLibraries)
