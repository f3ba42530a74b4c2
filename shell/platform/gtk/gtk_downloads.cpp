// Downloads under the user's choice. WebKit would otherwise write every download straight
// into the Downloads folder (or the home folder) under the page's name for it, and, when a
// file of that name exists, fail and delete that file. Here:
// - The web view tells which responses of which frames become downloads: a frame's
//   document that would be saved rather than shown is ignored, so no frame downloads.
// - When a download starts, the page that started it must be one of the program's own:
//   the top-level document now shown, and either the window's own navigation (a
//   response of the main frame) or an address of an own origin (a link with a download
//   attribute works only within its document's origin; a blob: address carries the
//   origin of the document that made it). Anything else, data: addresses among them, is
//   cancelled before a destination exists, so nothing is written and nothing removed.
// - An allowed download asks the user where to save it (GtkFileChooserNative, through the
//   file-chooser portal where the desktop has one), offering a safe name that is free in
//   the Downloads folder. It is written to a fresh hidden file beside the chosen one and
//   moved into place once complete: over an existing file only when the user chose that
//   file in the dialog (which asks before replacing), otherwise never over anything.

#include "shell/platform/gtk/gtk_downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "shell/platform/directories.h"

namespace shell::platform::gtk {
namespace {

constexpr const char* kPolicyKey = "shell-download-policy";
constexpr const char* kSessionKey = "shell-downloads-watched";
constexpr std::size_t kMaxNameBytes = 200;  // a file name holds 255 bytes; room for the temporary file's

struct DownloadPolicy {
  std::function<bool(std::string_view)> own_page;
  std::string document_url;  // the top-level document now shown
  // The addresses of the main frame's last response, which may be about to become a
  // download: the request's and the response's (they differ after a redirect).
  std::string main_frame_request, main_frame_response;

  // Why the download of `address` is refused, or nothing.
  std::optional<std::string> refusal(const std::string& address) {
    if (!own_page(document_url)) return "the page shown (" + document_url + ") is not one of the program's own";
    const bool window_navigation = !address.empty() && (address == main_frame_request || address == main_frame_response);
    main_frame_request.clear();
    main_frame_response.clear();
    if (window_navigation) return std::nullopt;
    std::string_view made_by = address;
    if (made_by.starts_with("blob:")) made_by.remove_prefix(5);
    if (own_page(made_by)) return std::nullopt;
    return std::string("no page of the program's own made the address");
  }
};

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!disposition) return false;
  while (*disposition == ' ' || *disposition == '\t') ++disposition;
  return g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* policy = static_cast<DownloadPolicy*>(data);
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  if (webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) {
    const char* request = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
    policy->main_frame_request = request ? request : "";
    policy->main_frame_response = answered ? answered : "";
    return FALSE;  // the web view's own handling: shown, or saved through the policy below
  }
  if (is_attachment(response) || !webkit_response_policy_decision_is_mime_type_supported(response_decision)) {
    const char* address = response ? webkit_uri_response_get_uri(response) : nullptr;
    std::fprintf(stderr, "download of %.200s refused: a frame's document is never saved\n", address ? address : "");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* webview, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* policy = static_cast<DownloadPolicy*>(data);
  const char* uri = webkit_web_view_get_uri(webview);
  policy->document_url = uri ? uri : "";
  policy->main_frame_request.clear();
  policy->main_frame_response.clear();
}

std::string downloads_folder() {
  auto folder = resolve_base_directory(BaseDirectory::download, "", DirectorySources::of_process());
  if (folder) return *folder;
  return g_get_home_dir();
}

std::string folder_of(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string text = folder;
  g_free(folder);
  return text;
}

std::string name_of(const std::string& path) {
  gchar* name = g_path_get_basename(path.c_str());
  std::string text = name;
  g_free(name);
  return text;
}

// Cancels the download from the main loop, holding it until then: cancelling inside one
// of the download's own signals lets it go while WebKit still uses it.
void cancel_later(WebKitDownload* download) {
  g_idle_add_once(+[](gpointer data) {
    webkit_download_cancel(WEBKIT_DOWNLOAD(data));
    g_object_unref(data);
  }, g_object_ref(download));
}

// Moves the finished file into place; never over a file the user did not choose.
void move_into_place(const std::string& part, const std::string& chosen, bool replace) {
  if (replace) {
    if (rename(part.c_str(), chosen.c_str()) != 0)
      std::fprintf(stderr, "download: cannot move the file to %s: %s\n", chosen.c_str(), std::strerror(errno));
    return;
  }
  const std::string folder = folder_of(chosen);
  std::string target = chosen;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EEXIST) break;
    // A file of that name appeared while the download ran: keep both.
    target = folder + "/" + unique_file_name(folder, name_of(chosen));
  }
  std::fprintf(stderr, "download: cannot move the file to %s: %s; it stays at %s\n", target.c_str(),
               std::strerror(errno), part.c_str());
}

// One allowed download, from the dialog to the file in place. Owned by the download
// object (its data), so it lives exactly as long as the download.
struct Saving {
  WebKitDownload* download = nullptr;  // not owned
  std::string part;                    // the file WebKit writes, once chosen
  std::string chosen;
  bool replace = false;                // the user chose an existing file in the dialog
  bool failed = false;
};

void on_chosen(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  WebKitDownload* download = saving->download;
  GFile* file = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)) : nullptr;
  char* path = file ? g_file_get_path(file) : nullptr;
  if (file) g_object_unref(file);
  // Let the dialog go once its response is over: the toolkit still uses it after this
  // handler returns.
  g_idle_add_once(+[](gpointer chooser) { g_object_unref(chooser); }, dialog);
  if (!path || saving->failed) {
    g_free(path);
    cancel_later(download);
    g_object_unref(download);  // the dialog's reference
    return;
  }
  saving->chosen = path;
  g_free(path);
  struct stat info {};
  saving->replace = lstat(saving->chosen.c_str(), &info) == 0;
  std::string part = folder_of(saving->chosen) + "/." + name_of(saving->chosen).substr(0, kMaxNameBytes) + ".XXXXXX.part";
  int fd = -1;
  if (!(saving->replace && S_ISDIR(info.st_mode))) fd = mkostemps(part.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "download: cannot save to %s\n", saving->chosen.c_str());
    cancel_later(download);
    g_object_unref(download);
    return;
  }
  close(fd);
  saving->part = part;
  // The temporary file is ours and empty: WebKit may write over it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, part.c_str());
  g_object_unref(download);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* saving = static_cast<Saving*>(data);
  const std::string folder = downloads_folder();
  const std::string name = unique_file_name(folder, safe_file_name(suggested ? suggested : ""));
  WebKitWebView* webview = webkit_download_get_web_view(download);
  GtkRoot* root = webview ? gtk_widget_get_root(GTK_WIDGET(webview)) : nullptr;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      "Save File", root && GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  GFile* start = g_file_new_for_path(folder.c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start, nullptr);
  g_object_unref(start);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  g_object_ref(download);  // until the user has answered
  g_signal_connect(chooser, "response", G_CALLBACK(on_chosen), saving);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return TRUE;  // the destination is set, or the download cancelled, once the user answers
}

// A refused download never gets a destination, not even WebKit's default one; it is
// cancelled from the main loop.
gboolean refuse_destination(WebKitDownload*, const char*, gpointer) { return TRUE; }

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  WebKitWebView* webview = webkit_download_get_web_view(download);
  auto* policy = webview ? static_cast<DownloadPolicy*>(g_object_get_data(G_OBJECT(webview), kPolicyKey)) : nullptr;
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  auto refused = policy ? policy->refusal(address) : std::optional<std::string>("no web view of the program started it");
  if (refused) {
    std::fprintf(stderr, "download of %.200s refused: %s\n", address.c_str(), refused->c_str());
    g_signal_connect(download, "decide-destination", G_CALLBACK(refuse_destination), nullptr);
    cancel_later(download);
    return;
  }
  auto* saving = new Saving;
  saving->download = download;
  g_object_set_data_full(G_OBJECT(download), "shell-saving", saving, +[](gpointer p) { delete static_cast<Saving*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), saving);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                     auto* s = static_cast<Saving*>(data);
                     s->failed = true;
                     if (!s->part.empty()) unlink(s->part.c_str());  // WebKit's own file, never the chosen one
                   }), saving);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     auto* s = static_cast<Saving*>(data);
                     if (!s->failed && !s->part.empty()) move_into_place(s->part, s->chosen, s->replace);
                   }), saving);
}

}  // namespace

std::string safe_file_name(std::string_view suggested) {
  gchar* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string name;
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (g_unichar_iscntrl(c) || g_unichar_type(c) == G_UNICODE_FORMAT) continue;
    if (c == '/' || c == '\\') {
      name.push_back('_');
      continue;
    }
    if (name.empty() && (c == '.' || g_unichar_isspace(c))) continue;  // hidden files, "..", blank starts
    name.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  g_free(valid);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  if (name.size() > kMaxNameBytes) {
    // Keep a short extension; cut the rest at a character boundary.
    const auto dot = name.rfind('.');
    const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
    std::size_t cut = kMaxNameBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + extension;
  }
  return name.empty() ? "download" : name;
}

std::string unique_file_name(const std::string& folder, const std::string& name) {
  auto taken = [&folder](const std::string& candidate) {
    struct stat info {};
    return lstat((folder + "/" + candidate).c_str(), &info) == 0;
  };
  if (!taken(name)) return name;
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) return candidate;
  }
  return stem + " (" + std::to_string(g_random_int()) + ")" + extension;
}

void police_downloads(WebKitWebView* webview, std::function<bool(std::string_view url)> own_page) {
  auto* policy = new DownloadPolicy;
  policy->own_page = own_page ? std::move(own_page) : [](std::string_view) { return false; };
  g_object_set_data_full(G_OBJECT(webview), kPolicyKey, policy, +[](gpointer p) { delete static_cast<DownloadPolicy*>(p); });
  g_signal_connect(webview, "decide-policy", G_CALLBACK(on_decide_policy), policy);
  g_signal_connect(webview, "load-changed", G_CALLBACK(on_load_changed), policy);
  WebKitNetworkSession* session = webkit_web_view_get_network_session(webview);
  if (session && !g_object_get_data(G_OBJECT(session), kSessionKey)) {
    g_object_set_data(G_OBJECT(session), kSessionKey, GINT_TO_POINTER(1));
    g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
  }
}

}  // namespace shell::platform::gtk
