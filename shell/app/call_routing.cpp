// Routing of one call from a page: read the relay's envelope, find the page load that
// posted it, parse, gate, then a command group or the application's command handler; the
// answer goes back to that page load only.

#include <cstring>

#include "shell/app/app_core.h"
#include "shell/ipc/call_message.h"

namespace shell {
namespace {

// The answer of one call, sent from any thread; it reaches the page on the main thread, and
// only while the page load that made the call is still the current one: an answer for a
// page load that has gone is dropped there, never delivered to the page that follows.
// The platform's answer function holds no script object of the web view, so where its
// last copy goes does not matter.
class PageAnswer {
 public:
  PageAnswer(std::function<void(std::string)> answer, std::weak_ptr<AppCore> core, PageRef page)
      : answer_(std::make_shared<std::function<void(std::string)>>(std::move(answer))),
        core_(std::move(core)),
        page_(std::move(page)) {}
  PageAnswer(const PageAnswer&) = delete;
  PageAnswer& operator=(const PageAnswer&) = delete;

  void send(std::string text) {
    auto core = core_.lock();
    if (!core) return;
    auto deliver = [core, answer = answer_, page = page_, text = std::move(text)]() mutable {
      if (core->pages.live(page)) (*answer)(std::move(text));
    };
    if (std::this_thread::get_id() == core->main_thread) deliver();
    else core->loop->post(std::move(deliver));
  }

 private:
  std::shared_ptr<std::function<void(std::string)>> answer_;
  std::weak_ptr<AppCore> core_;
  PageRef page_;
};

}  // namespace

void AppCore::on_page_load(platform::WebView& webview, platform::PageLoadEvent event) {
  using platform::PageLoadEvent;
  std::optional<PageRef> gone;
  switch (event) {
    case PageLoadEvent::committed: gone = pages.committed(webview.label(), false, webview.current_url()); break;
    case PageLoadEvent::error_page_committed: gone = pages.committed(webview.label(), true, webview.current_url()); break;
    case PageLoadEvent::failed: pages.failed(webview.label()); break;
    case PageLoadEvent::ended: gone = pages.ended(webview.label()); break;
  }
  if (gone) page_gone(*gone);
}

void AppCore::on_page_message(const std::string& window_label, platform::WebView& webview,
                              platform::PageMessage message) {
  // Wipes the message text on every path: arguments may carry a secret, such as a PIN.
  struct Wipe {
    std::string& text;
    ~Wipe() { explicit_bzero(text.data(), text.size()); }
  } wipe{message.text};

  auto envelope = ipc::parse_envelope(message.text);
  if (!envelope || !gate) return;  // not a message of our relay: no reply
  if (!acl::invocation_keys_equal(invoke_key, envelope->key)) return;
  // A message of a page load that has gone is dropped: nobody is left to answer.
  auto page = pages.page_of(webview.label(), envelope->token, envelope->page_url);
  if (!page) return;
  // Without a usable rejection id the page cannot be told anything.
  if (!envelope->error) return;

  // The answer may come from any thread; it always reaches the page on the main thread.
  auto answer = std::make_shared<PageAnswer>(std::move(message.reply), self, *page);
  const std::int64_t err_id = *envelope->error;
  const std::int64_t ok_id = envelope->callback.value_or(err_id);
  Reply reply([answer, ok_id, err_id](bool ok, std::string json) {
    answer->send(ipc::callback_text(ok ? ok_id : err_id, json));
  });

  auto call = ipc::parse_call(*envelope);
  if (!call) {
    reply.reject(call.error());
    return;
  }
  acl::GateDecision decision = gate->decide(acl::CallInput{call->command, window_label, webview.label(),
                                                           envelope->page_url, envelope->key, pages.failed(*page)});
  if (std::holds_alternative<acl::gate::Drop>(decision)) return;
  if (auto* rejected = std::get_if<acl::gate::Reject>(&decision)) {
    reply.reject(rejected->reason);
    return;
  }
  auto* to_group = std::get_if<acl::gate::ToGroup>(&decision);
  std::shared_ptr<const void> grants;
  if (to_group) grants = std::make_shared<const std::vector<acl::CommandGrant>>(std::move(to_group->grants));
  CommandCall command{call->command, std::move(call->payload), window_label, webview.label(), std::move(grants),
                      std::move(reply), *page};
  AppHandle app(self.lock());
  // Nothing a command throws may cross the bridge: it becomes the call's rejection.
  try {
    if (to_group) {
      Plugin* group = find_group(to_group->group);
      if (!group) command.reply.reject("plugin " + to_group->group + " not found");
      else if (!group->handles(to_group->command)) command.reply.reject("Command " + to_group->command + " not found");
      else group->invoke(to_group->command, command, app);
      return;
    }
    if (!handler || !handler(command, app)) command.reply.reject("Command " + command.name + " not found");
  } catch (const std::exception& e) {
    command.reply.reject(std::string("command ") + command.name + " failed: " + e.what());
  } catch (...) {
    command.reply.reject(std::string("command ") + command.name + " failed");
  }
}

}  // namespace shell
