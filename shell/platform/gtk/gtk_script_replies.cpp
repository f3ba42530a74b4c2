#include "shell/platform/gtk/gtk_script_replies.h"

#include <atomic>
#include <utility>

#include "shell/platform/gtk/gtk_main_queue.h"

namespace shell::platform::gtk {

// What the answer function holds: which reply, of which web view, and whether it has been
// used. Its work on the reply goes to the main thread, through the weak link that only the
// main thread follows.
class ScriptReplies::Ticket {
 public:
  Ticket(std::weak_ptr<ScriptReplies> owner, std::uint64_t id, std::thread::id main_thread)
      : owner_(std::move(owner)), id_(id), main_thread_(main_thread) {}
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket() {
    if (used_.exchange(true)) return;
    on_main([owner = std::move(owner_), id = id_] {
      if (auto replies = owner.lock()) replies->release(id);
    });
  }

  void answer(std::string text) {
    if (used_.exchange(true)) return;
    on_main([owner = owner_, id = id_, text = std::move(text)] {
      if (auto replies = owner.lock()) replies->answer(id, text);
    });
  }

 private:
  void on_main(std::function<void()> work) const {
    if (std::this_thread::get_id() == main_thread_) work();
    else queue_on_main_loop(std::move(work));
  }

  std::weak_ptr<ScriptReplies> owner_;
  std::uint64_t id_;
  std::thread::id main_thread_;
  std::atomic<bool> used_{false};
};

ScriptReplies::ScriptReplies() : main_thread_(std::this_thread::get_id()) {}

ScriptReplies::~ScriptReplies() {
  // close() has run on the main thread when the web view went; should it not have, what
  // is left is left alone rather than touched on another thread.
  if (std::this_thread::get_id() == main_thread_) close();
}

std::function<void(std::string)> ScriptReplies::hold(WebKitScriptMessageReply* reply) {
  if (closed_) return [](std::string) {};
  const std::uint64_t id = ++next_id_;
  held_.emplace(id, webkit_script_message_reply_ref(reply));
  auto ticket = std::make_shared<Ticket>(weak_from_this(), id, main_thread_);
  return [ticket](std::string text) { ticket->answer(std::move(text)); };
}

void ScriptReplies::answer(std::uint64_t id, const std::string& text) {
  auto it = held_.find(id);
  if (it == held_.end()) return;  // its page load or its web view has gone
  WebKitScriptMessageReply* reply = it->second;
  held_.erase(it);
  if (!context_) context_ = jsc_context_new();
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply);
}

void ScriptReplies::release(std::uint64_t id) {
  auto it = held_.find(id);
  if (it == held_.end()) return;
  webkit_script_message_reply_unref(it->second);
  held_.erase(it);
}

void ScriptReplies::release_all() {
  for (auto& [id, reply] : held_) webkit_script_message_reply_unref(reply);
  held_.clear();
}

void ScriptReplies::close() {
  closed_ = true;
  release_all();
  if (context_) g_object_unref(std::exchange(context_, nullptr));
}

}  // namespace shell::platform::gtk
