#pragma once
// One page load in one web view. Calls, callbacks, channels, event listeners and resources
// belong to the page load that made them; when that load ends (reload, navigation, a failed
// load, the web view closing) everything it owned goes with it.

#include <cstdint>
#include <string>

namespace shell {

struct PageRef {
  std::string webview_label;
  std::uint64_t load = 0;  // counts the web view's page loads; 0 before the first is known

  bool operator==(const PageRef&) const = default;
  auto operator<=>(const PageRef&) const = default;
};

}  // namespace shell
