#include "shell/util/secret_string.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace shell {
namespace {

std::atomic<SecretString::ReleaseObserver> release_observer{nullptr};

// explicit_bzero is never optimised away, unlike a memset before a free.
void wipe(void* bytes, std::size_t size) noexcept {
  if (size != 0) explicit_bzero(bytes, size);
}

constexpr std::uint8_t kEmpty[1] = {0};

}  // namespace

SecretString::SecretString(std::string&& source) {
  assign(source.data(), source.size());
  // Grow the length to the capacity (no reallocation) so that the wipe covers
  // every byte the string owns, including any left over from earlier contents.
  source.resize(source.capacity());
  wipe(source.data(), source.size());
  source.clear();
}

SecretString::SecretString(std::span<const std::uint8_t> bytes) { assign(bytes.data(), bytes.size()); }

SecretString::SecretString(SecretString&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    release();
    buffer_ = std::exchange(other.buffer_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SecretString::~SecretString() { release(); }

const std::uint8_t* SecretString::data() const noexcept { return buffer_ != nullptr ? buffer_ : kEmpty; }

void SecretString::release() noexcept {
  if (buffer_ == nullptr) return;
  wipe(buffer_, capacity_);
  if (const auto observer = release_observer.load()) observer({buffer_, capacity_});
  ::operator delete(buffer_);
  buffer_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void SecretString::set_release_observer(ReleaseObserver observer) noexcept { release_observer.store(observer); }

void SecretString::assign(const void* bytes, std::size_t size) {
  // Always one allocation, also for an empty secret, so data() is a real buffer.
  capacity_ = size == 0 ? 1 : size;
  buffer_ = static_cast<std::uint8_t*>(::operator new(capacity_));
  if (size != 0) std::memcpy(buffer_, bytes, size);
  else buffer_[0] = 0;
  size_ = size;
}

}  // namespace shell
