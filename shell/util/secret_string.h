#pragma once
// A move-only byte string for secrets such as a PIN. It owns one heap
// allocation and overwrites all of it with zeros before freeing it, so the
// secret does not linger in freed memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace shell {

class SecretString {
 public:
  SecretString() noexcept = default;

  // Takes the bytes of `source`, then zeroes every byte of its buffer (its
  // whole capacity, not just its length) and leaves it empty. Only an rvalue is
  // accepted, so a caller cannot keep an unwiped copy by accident.
  explicit SecretString(std::string&& source);
  SecretString(const std::string&) = delete;

  // Copies the given bytes; wiping the source is then the caller's job.
  explicit SecretString(std::span<const std::uint8_t> bytes);

  SecretString(SecretString&& other) noexcept;
  SecretString& operator=(SecretString&& other) noexcept;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString();

  // Never null, even when empty, so the bytes can go to C interfaces that
  // read a null pointer as "no value given".
  const std::uint8_t* data() const noexcept;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // Zeroes and frees the allocation now; the container is empty afterwards.
  void release() noexcept;

  // Test hook: called by release() with the whole allocation after it has been
  // zeroed and before it is freed, so a test can check the wipe on the very
  // memory that held the secret. Null (the default) disables it.
  using ReleaseObserver = void (*)(std::span<const std::uint8_t> allocation) noexcept;
  static void set_release_observer(ReleaseObserver observer) noexcept;

 private:
  void assign(const void* bytes, std::size_t size);

  std::uint8_t* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace shell
