/*
 * Tests SecretString through its release observer hook. The fixture installs observe, which copies
 * each allocation just before it is freed into the global released list, and removes the hook
 * afterwards. The tests check that construction from a moved std::string zeroes the source's whole
 * buffer, and that release, destruction and move assignment each hand over a zeroed allocation
 * exactly once. They also check that moves transfer the allocation without releasing it, and that
 * empty secrets still point at memory.
 */
#include "shell/util/secret_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the release observer saw: a copy of the whole allocation just before it
// was freed, and where it was.
struct Released {
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* address = nullptr;
};
// Global because the observer is a plain function; SetUp clears it so each test counts from zero.
std::vector<Released> released;

void observe(std::span<const std::uint8_t> allocation) noexcept {
  // The bytes are copied rather than the span kept, because the memory is freed once the observer
  // returns.
  released.push_back({{allocation.begin(), allocation.end()}, allocation.data()});
}

class SecretStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    released.clear();
    shell::SecretString::set_release_observer(observe);
  }
  // Unsetting the hook keeps later tests outside this fixture from writing into released.
  void TearDown() override { shell::SecretString::set_release_observer(nullptr); }
};

bool all_zero(const std::vector<std::uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST_F(SecretStringTest, TakesTheBytesAndWipesTheSourceBuffer) {
  // Long enough to live on the heap, and with a capacity beyond its length
  // that still holds older secret bytes.
  std::string source = "an old and longer secret that leaves bytes behind";
  // Assigning a shorter text leaves stale bytes of the longer one past the new end; the ASSERT
  // below confirms capacity exceeds size, so the loop at the end also covers that stale tail.
  source = "pin-0123456789-abcdefghij";
  const char* buffer = source.data();
  const std::size_t capacity = source.capacity();
  ASSERT_GT(capacity, source.size());

  shell::SecretString secret(std::move(source));

  EXPECT_EQ(std::string(reinterpret_cast<const char*>(secret.data()), secret.size()), "pin-0123456789-abcdefghij");
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(source.data(), buffer) << "the source keeps its (wiped) buffer";
  // Reads up to capacity, not size; buffer stays valid because the moved-from source kept it.
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST_F(SecretStringTest, WipesAShortSourceHeldInsideTheString) {
  // Four chars fit in the string's inline storage, so buffer points inside source itself, which is
  // still alive to be read after the move.
  std::string source = "1234";
  const char* buffer = source.data();
  const std::size_t capacity = source.capacity();
  shell::SecretString secret(std::move(source));
  EXPECT_EQ(secret.size(), 4u);
  for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << "byte " << i;
}

TEST_F(SecretStringTest, ReleaseZeroesTheWholeAllocationBeforeFreeing) {
  shell::SecretString secret(std::string("correct horse battery staple"));
  const std::uint8_t* address = secret.data();
  secret.release();

  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].address, address);
  // 28 is the length of "correct horse battery staple", so the observed allocation is exactly the
  // secret's bytes.
  EXPECT_EQ(released[0].bytes.size(), 28u);
  EXPECT_TRUE(all_zero(released[0].bytes));
  EXPECT_TRUE(secret.empty());

  secret.release();  // releasing twice frees nothing twice
  EXPECT_EQ(released.size(), 1u);
}

TEST_F(SecretStringTest, DestructionAndAssignmentReleaseToo) {
  {
    shell::SecretString a(std::string("first"));
    shell::SecretString b(std::string("second"));
    a = std::move(b);  // "first" is released here
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), a.size()), "second");
    shell::SecretString c(std::move(a));  // moving hands the allocation over, nothing is released
    EXPECT_EQ(released.size(), 1u);
    EXPECT_TRUE(a.empty());
  }
  // The second release comes at the closing brace when c, holding "second", is destroyed; a and b
  // were emptied by moves and add nothing.
  ASSERT_EQ(released.size(), 2u);
  for (const auto& r : released) EXPECT_TRUE(all_zero(r.bytes));
}

TEST_F(SecretStringTest, EmptySecretsStillPointAtMemory) {
  shell::SecretString from_text(std::string{});
  // Both a zero-length text and a default-constructed secret must give a non-null pointer.
  EXPECT_NE(from_text.data(), nullptr);
  EXPECT_EQ(from_text.size(), 0u);

  shell::SecretString nothing;
  EXPECT_NE(nothing.data(), nullptr);
  EXPECT_TRUE(nothing.empty());
}

TEST_F(SecretStringTest, CopiesFromBytes) {
  const std::uint8_t raw[] = {0x00, 0xff, 0x31};
  // Braces pick the span constructor; the copy must keep the zero and 0xff bytes as they are.
  shell::SecretString secret{std::span<const std::uint8_t>(raw)};
  ASSERT_EQ(secret.size(), 3u);
  EXPECT_TRUE(std::equal(raw, raw + 3, secret.data()));
}

}  // namespace
