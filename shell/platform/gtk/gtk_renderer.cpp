#include "shell/platform/gtk/gtk_renderer.h"

#include <glob.h>

#include <cstdlib>
#include <string_view>

namespace shell::platform::gtk {
namespace {

bool any_file(const char* pattern) {
  glob_t found{};
  const bool any = glob(pattern, GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

// Whether GL would be drawn by the CPU: Mesa told so (LIBGL_ALWAYS_SOFTWARE, or a software
// Gallium driver named), or no GPU device to draw with (no DRM render node, no NVIDIA
// device), where Mesa falls back to llvmpipe.
bool gl_is_software() {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && std::string_view(forced) != "0" &&
                                                                   std::string_view(forced) != "")
    return true;
  if (const char* driver = std::getenv("GALLIUM_DRIVER")) {
    std::string_view name(driver);
    if (name == "llvmpipe" || name == "softpipe" || name == "swr") return true;
  }
  return !any_file("/dev/dri/renderD*") && !any_file("/dev/nvidia[0-9]*");
}

}  // namespace

void choose_renderer() {
  // Measured on this project's build machine, which has no GPU (llvmpipe), start page of the
  // test export: the UI process holds 258 MiB after the load with GTK's GL renderer and 180 MiB
  // with cairo, and GL compiles its shaders on the UI thread while the web view waits; first
  // paint came at 5.1 s against 4.1 s in one quiet pair, within noise under heavy machine
  // load. A GPU keeps GTK's own choice.
  if (gl_is_software()) setenv("GSK_RENDERER", "cairo", /*overwrite=*/0);
}

}  // namespace shell::platform::gtk
