// Routing of one call from a page: parse, gate, then a command group or the
// application's command handler; the answer goes back to the page that asked.

#include <cstring>

#include "shell/app/app_core.h"
#include "shell/ipc/call_message.h"

namespace shell {
namespace {

// The web view's reply object may only be touched, and released, on the main thread; a
// Reply can end on a worker thread, so its last reference is handed back to the loop.
class PageAnswer {
 public:
  PageAnswer(std::function<void(std::string)> answer, platform::EventLoop& loop, std::thread::id main)
      : answer_(std::make_shared<std::function<void(std::string)>>(std::move(answer))), loop_(&loop), main_(main) {}
  PageAnswer(PageAnswer&&) = default;
  PageAnswer(const PageAnswer&) = delete;
  ~PageAnswer() {
    if (answer_ && std::this_thread::get_id() != main_) loop_->post([last = std::move(answer_)] {});
  }

  void send(std::string text) {
    if (std::this_thread::get_id() == main_) (*answer_)(std::move(text));
    else loop_->post([answer = answer_, text = std::move(text)] { (*answer)(text); });
  }

 private:
  std::shared_ptr<std::function<void(std::string)>> answer_;
  platform::EventLoop* loop_;
  std::thread::id main_;
};

}  // namespace

void AppCore::on_page_message(const std::string& window_label, platform::WebView& webview,
                              platform::PageMessage message) {
  auto call = ipc::parse_call_message(message.text);
  explicit_bzero(message.text.data(), message.text.size());  // arguments may carry a secret, such as a PIN
  if (!call) return;  // not a call of our bridge: no reply
  if (!gate) return;
  acl::GateDecision decision =
      gate->decide(acl::CallInput{call->command, window_label, webview.label(), message.page_url, call->key});
  if (std::holds_alternative<acl::gate::Drop>(decision)) return;

  // The answer may come from any thread; it always reaches the page on the main thread.
  auto answer = std::make_shared<PageAnswer>(std::move(message.reply), *loop, main_thread);
  Reply reply([answer, ok_id = call->callback, err_id = call->error](bool ok, std::string json) {
    answer->send(ipc::callback_text(ok ? ok_id : err_id, json));
  });

  if (auto* rejected = std::get_if<acl::gate::Reject>(&decision)) {
    reply.reject(rejected->reason);
    return;
  }
  auto* to_group = std::get_if<acl::gate::ToGroup>(&decision);
  std::shared_ptr<const void> grants;
  if (to_group) grants = std::make_shared<const std::vector<acl::CommandGrant>>(std::move(to_group->grants));
  CommandCall command{call->command, std::move(call->payload), window_label, webview.label(), std::move(grants),
                      std::move(reply), PageRef{webview.label(), 0}};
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
