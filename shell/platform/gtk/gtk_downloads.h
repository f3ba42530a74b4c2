#pragma once
// The download policy of a web view: no page writes or removes a file without the user's
// choice. A download that the program's own top-level page starts opens the desktop's save
// dialog; every other download (a page of another origin, a frame, an address whose page
// cannot be told) is cancelled before anything is written.

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

namespace shell::platform::gtk {

// Puts the web view's downloads under the policy; `own_page` tells the program's own pages
// by their address.
void police_downloads(WebKitWebView* webview, std::function<bool(std::string_view url)> own_page);

// A page's suggested file name made safe to create in one folder: no path separators, no
// control or format characters, no leading dots or spaces, at most 200 bytes; "download"
// when nothing is left.
std::string safe_file_name(std::string_view suggested);

// `name`, or the first of "stem (1).ext", "stem (2).ext"... that names nothing in the folder.
std::string unique_file_name(const std::string& folder, const std::string& name);

}  // namespace shell::platform::gtk
