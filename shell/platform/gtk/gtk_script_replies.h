#pragma once
// The replies to a web view's script messages that are still to be answered.
//
// WebKit's reply objects, and the script values made to answer them, belong to the main
// thread and to their web view. Only the main thread touches them here: a reply is held
// from its message until it is answered, until the page load that posted it ends, or until
// the web view goes, whichever comes first, and then let go at once. Everything else (a
// command on a worker thread, an answer on its way, a copy of the answer function left in
// some queue) holds only a ticket: a number that a late answer finds nothing under.
//
// The answers' values are made in a script context of our own, made and let go on the main
// thread while the web view exists. The context of a message's own value is the web
// engine's: it lets go of it after a while of disuse, and a reference kept past that made
// the shell's late release the one that tore down the engine's script machine.

#include <webkit/webkit.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace shell::platform::gtk {

class ScriptReplies : public std::enable_shared_from_this<ScriptReplies> {
 public:
  // Made on the main thread, which alone may call the members below.
  ScriptReplies();
  ~ScriptReplies();
  ScriptReplies(const ScriptReplies&) = delete;
  ScriptReplies& operator=(const ScriptReplies&) = delete;

  // Keeps `reply` (with a reference of its own) and gives back the function that answers it
  // with a text: callable from any thread, any number of times (the first call answers, on
  // the main thread); when its last copy goes unanswered, the reply is let go unanswered.
  // After close(), the reply is not kept and the function does nothing.
  std::function<void(std::string)> hold(WebKitScriptMessageReply* reply);

  // The page load that posted the held replies has ended: lets go of them, unanswered.
  void release_all();
  // The web view goes: lets go of every reply and of the answers' script context.
  void close();

  std::size_t held() const { return held_.size(); }

 private:
  class Ticket;
  void answer(std::uint64_t id, const std::string& text);
  void release(std::uint64_t id);

  std::thread::id main_thread_;
  std::unordered_map<std::uint64_t, WebKitScriptMessageReply*> held_;  // one reference each
  JSCContext* context_ = nullptr;  // ours, made at the first answer
  std::uint64_t next_id_ = 0;
  bool closed_ = false;
};

}  // namespace shell::platform::gtk
