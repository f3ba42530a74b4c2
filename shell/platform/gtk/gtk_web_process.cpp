#include "shell/platform/gtk/gtk_web_process.h"

#include <cstdio>
#include <string>

#include "shell/platform/gtk/gtk_page_loads.h"
#include "shell/platform/web_process_recovery.h"

namespace shell::platform::gtk {
namespace {

struct ProcessWatch {
  GtkShellWindow* window;
  WebProcessRecovery recovery;
  std::string page_uri;               // the address of the page that was shown when its process ended
  bool loading_error_page = false;    // the error page is being loaded
  bool showing_error = false;         // the error page is the current document
};

// A plain page, with no script of its own but the button's, which loads the page that ended
// (the address stands for __PAGE__). It is an about:blank document, of no origin of the
// application's: the shell's commands refuse it.
constexpr const char* kErrorPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>The page stopped</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; color: #222; background: #f6f6f6; margin: 0;
         display: flex; align-items: center; justify-content: center; height: 100vh; }
  main { max-width: 32em; padding: 2em; text-align: center; }
  h1 { font-size: 1.3em; font-weight: 600; }
  button { font: inherit; padding: .5em 1.6em; border: 1px solid #888; border-radius: 4px; background: #fff; }
</style></head>
<body><main>
  <h1>The page stopped working</h1>
  <p>It ended unexpectedly twice in a short time. Reload it to try again.</p>
  <button id="reload" autofocus onclick="location.replace(__PAGE__)">Reload</button>
</main></body></html>
)HTML";

// The address as a JavaScript string literal inside an HTML attribute: quotes, backslashes,
// markup characters and controls escaped.
std::string script_string(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if (c == '\\' || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&' || c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

std::string error_page(const std::string& page_uri) {
  std::string html = kErrorPage;
  html.replace(html.find("__PAGE__"), 8, script_string(page_uri));
  return html;
}

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    default: return "ended";
  }
}

void on_terminated(WebKitWebView* webview, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<ProcessWatch*>(data);
  // Ended on purpose (by the shell, or as the web view goes): nothing to recover.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !watch->window->native_webview()) return;
  const char* uri = webkit_web_view_get_uri(webview);
  if (!watch->showing_error && !watch->loading_error_page && uri) watch->page_uri = uri;
  auto action = watch->recovery.on_ended(WebProcessRecovery::Clock::now());
  const bool reload = action == WebProcessRecovery::Action::reload;
  std::fprintf(stderr, "the web process of window %s %s: %s\n", watch->window->label().c_str(), reason_text(reason),
               reload ? "reloading its page" : "it ended again soon after a reload, showing an error page");
  std::fflush(stderr);
  watch->showing_error = false;
  watch->loading_error_page = !reload;
  if (reload) return webkit_web_view_load_uri(webview, watch->page_uri.c_str());
  expect_error_page(webview, watch->page_uri);
  webkit_web_view_load_alternate_html(webview, error_page(watch->page_uri).c_str(), watch->page_uri.c_str(), nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watch = static_cast<ProcessWatch*>(data);
  if (event == WEBKIT_LOAD_STARTED && watch->showing_error) {
    // A load away from the error page (its reload button): the page is tried again.
    watch->showing_error = false;
    watch->recovery.on_reload_requested();
  } else if (event == WEBKIT_LOAD_FINISHED && watch->loading_error_page) {
    watch->loading_error_page = false;
    watch->showing_error = true;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    watch->recovery.on_loaded(WebProcessRecovery::Clock::now());
  }
}

}  // namespace

void watch_web_process(GtkShellWindow& window) {
  auto* watch = new ProcessWatch{&window, {}, window.spec().url, false};
  WebKitWebView* webview = window.native_webview();
  g_object_set_data_full(G_OBJECT(webview), "shell-web-process", watch,
                         +[](gpointer data) { delete static_cast<ProcessWatch*>(data); });
  g_signal_connect(webview, "web-process-terminated", G_CALLBACK(on_terminated), watch);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), watch);
}

}  // namespace shell::platform::gtk
