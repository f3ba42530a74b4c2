#pragma once
// One running instance per desktop login, through GApplication's registration on the session
// bus: the first launch owns the application id's bus name, and a later launch hands its
// activation to that owner and ends.

#include <gtk/gtk.h>

#include <string>

namespace shell::platform::gtk {

// The GTK application for this id: unique in the desktop login when the id is a valid
// application id, else (empty or invalid) every launch runs on its own. Without a session
// bus GApplication cannot register, and each launch runs on its own too.
GtkApplication* new_application(const std::string& application_id);

// Names the X11 window class after the application id, so that the desktop matches the
// windows to the application's desktop entry (its StartupWMClass). Nothing elsewhere.
void set_window_class(const std::string& application_id);

// A later launch asked for the application: the window comes to the front, shown again if
// it was minimised, and takes the keyboard focus.
void raise_window(GtkWindow* window);

// Gives the application id's bus name up now, while the instance ends: a launch from then
// on starts an instance of its own instead of handing itself to one that is going away, and
// a restart in place finds the name free.
void release_application_name(GApplication* app);

}  // namespace shell::platform::gtk
