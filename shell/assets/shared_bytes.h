#pragma once
// Bytes that several holders share without copying: an asset's content as the
// lookup's cache keeps it, handed to a reply that sends it as it is.

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace shell {

class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  explicit SharedBytes(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}

  std::string_view view() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }
  operator std::string_view() const { return view(); }  // NOLINT: reads like the bytes it holds
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return view().size(); }
  bool empty() const { return view().empty(); }
  const char* data() const { return view().data(); }
  std::string_view substr(std::size_t pos, std::size_t n = std::string_view::npos) const {
    return view().substr(pos, n);
  }

  // The shared buffer itself (never null), for a holder that keeps it alive.
  std::shared_ptr<const std::string> share() const {
    return bytes_ ? bytes_ : std::make_shared<const std::string>();
  }

  friend bool operator==(const SharedBytes& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.view() == b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedBytes& b) { return out << b.view(); }

 private:
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace shell
