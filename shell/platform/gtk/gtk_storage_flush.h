#pragma once
// Waiting, at the end of the application, until the web engine has taken in the storage
// writes of the web views that just closed.

#include <webkit/webkit.h>

namespace shell::platform::gtk {

// Call after the session's web views are destroyed: runs the main loop until the web
// engine's network process has answered a storage query of the session, which it handles
// after the storage writes the closed pages sent it, or until a time limit passes.
void wait_for_storage_flush(WebKitNetworkSession* session);

}  // namespace shell::platform::gtk
