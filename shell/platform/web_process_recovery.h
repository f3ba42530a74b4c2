#pragma once
// What a window does when the web process behind its page ends unexpectedly (a crash, the
// memory limit, a kill): the page would stay blank. The first end is met with a reload; an
// end again soon after a reload means the page cannot live at the moment, and reloading on
// would only loop, so the window shows an error page of its own with a reload button.

#include <chrono>
#include <optional>

namespace shell::platform {

class WebProcessRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // How long after a reload's page has loaded another end still counts as "soon": the page
  // died of what it does right after it loads (about 3 s in the reports seen), not of a
  // rare accident that a reload would cure.
  static constexpr std::chrono::seconds quick_end{10};

  enum class Action { reload, show_error_page };

  // The web process ended unexpectedly at `now`.
  Action on_ended(Clock::time_point now) {
    const bool soon = reloading_ || (loaded_after_reload_ && now - *loaded_after_reload_ < quick_end);
    if (soon) {
      reloading_ = false;
      return Action::show_error_page;
    }
    reloading_ = true;
    loaded_after_reload_.reset();
    return Action::reload;
  }

  // The error page's reload button was pressed: the load that follows counts as a reload.
  void on_reload_requested() { reloading_ = true; }

  // A page finished loading at `now`.
  void on_loaded(Clock::time_point now) {
    if (!reloading_) return;
    reloading_ = false;
    loaded_after_reload_ = now;
  }

 private:
  bool reloading_ = false;  // a reload after an end is under way
  std::optional<Clock::time_point> loaded_after_reload_;
};

}  // namespace shell::platform
