// The power-assertion layer over the freedesktop inhibition services: the
// display assertion is a ScreenSaver inhibition on the session bus, the
// idle-system assertion a logind "idle" lock on the system bus.

#include <errno.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <glib.h>

#include "desktop/src/power/login_inhibition.h"
#include "desktop/src/power/power_assertion.h"
#include "desktop/src/power/screensaver_inhibition.h"

namespace nerio::power {
namespace {

using HeldAssertion = std::variant<ScreenSaverInhibition, LoginInhibition>;

// The held assertions by identifier; the one owner of their cookies and
// descriptors.
class AssertionRegistry {
 public:
  AssertionId add(HeldAssertion&& assertion) {
    std::lock_guard lock(mutex_);
    do {
      ++last_id_;
    } while (last_id_ == kNoAssertion || held_.contains(last_id_));
    held_.emplace(last_id_, std::move(assertion));
    return last_id_;
  }

  std::optional<HeldAssertion> take(AssertionId id) {
    std::lock_guard lock(mutex_);
    auto node = held_.extract(id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }

 private:
  std::mutex mutex_;
  std::map<AssertionId, HeldAssertion> held_;
  AssertionId last_id_ = kNoAssertion;
};

// Never destroyed: assertions still held when the process exits are not
// released by it; they end with the process's descriptors and connections.
AssertionRegistry& registry() {
  static auto* const instance = new AssertionRegistry;
  return *instance;
}

// The requester that the services show: the name of this program's executable,
// as the system knows it. The caller's application name does not reach here.
std::string requester_name() {
  gchar* valid = g_utf8_make_valid(program_invocation_short_name, -1);
  std::string name = valid;
  g_free(valid);
  return name;
}

std::expected<HeldAssertion, PowerStatus> inhibit(std::string_view type, const std::string& reason) {
  if (type == kPreventUserIdleDisplaySleep) return ScreenSaverInhibition::inhibit(requester_name(), reason);
  if (type == kPreventUserIdleSystemSleep) return LoginInhibition::inhibit(requester_name(), reason);
  return std::unexpected(PowerStatus::unsupported);
}

// D-Bus strings are UTF-8 without NUL characters.
bool is_bus_text(std::string_view text) {
  return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

}  // namespace

AssertionCreated create_assertion_with_name(std::string_view type, AssertionLevel level,
                                            std::string_view name) noexcept {
  if (level != AssertionLevel::on || !is_bus_text(name)) return {PowerStatus::bad_argument, kNoAssertion};
  try {
    auto held = inhibit(type, std::string(name));
    if (!held) return {held.error(), kNoAssertion};
    return {PowerStatus::success, registry().add(std::move(*held))};
  } catch (...) {
    // A failure to allocate; whatever was inhibited has been released again.
    return {PowerStatus::error, kNoAssertion};
  }
}

PowerStatus release_assertion(AssertionId id) noexcept {
  try {
    std::optional<HeldAssertion> held = registry().take(id);
    if (!held) return PowerStatus::not_found;
    return std::visit([](auto& assertion) { return assertion.release(); }, *held);
  } catch (...) {
    return PowerStatus::error;
  }
}

}  // namespace nerio::power
