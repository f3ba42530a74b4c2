#pragma once
// GTK's renderer for this machine: its GL renderer where the GPU draws, the cairo renderer
// where GL would be drawn in software.

namespace shell::platform::gtk {

// Sets GSK_RENDERER=cairo when GL on this machine is software (no GPU device, or Mesa told to
// draw in software), unless the user set GSK_RENDERER. Call before GTK makes its first
// renderer, that is before the first window is realised.
void choose_renderer();

}  // namespace shell::platform::gtk
