// The cache of decompressed values: bounded in bytes, shared by every request,
// safe under many threads, and never a reason for a different answer.

#include "shell/assets/decoded_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/assets/asset_lookup.h"
#include "tests/unit/assets/memory_table.h"

namespace {

using assets_test::build_table;

// Ten files of 1,000 bytes each, one page with invalid UTF-8, one broken value.
class DecodedCacheTest : public ::testing::Test {
 protected:
  // Both bad keys hold identical content of 3 + 1 + 996 = 1000 bytes, the same size as each /f
  // value, with the single 0x80 byte coming right after "<p>".
  static std::vector<std::pair<std::string, std::string>> files() {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 10; ++i) out.push_back({"/f" + std::to_string(i), std::string(1000, char('a' + i))});
    out.push_back({"/bad.html", "<p>\x80" + std::string(996, 'b')});
    out.push_back({"/bad.txt", "<p>\x80" + std::string(996, 'b')});
    out.push_back({"/broken", "broken after the build"});
    return out;
  }
  // Members are initialized before SetUp runs, so /broken is corrupted in built after table was
  // already taken from it, and the tests below still expect /broken to fail.
  void SetUp() override { assets_test::corrupt_value(built, "/broken"); }
  // built is declared before table, so it exists when table is initialized from it; swapping the
  // two declarations would read an unconstructed member.
  shell::BuiltAssetTable built = build_table(files());
  shell::AssetTable table = built.table();

  // The optional is dereferenced unchecked, so this is only for keys that the fixture holds.
  std::span<const std::uint8_t> stored(std::string_view key) const { return *table.stored_value(key); }
};

TEST_F(DecodedCacheTest, HoldsNoMoreThanItsCapacityAndDropsTheLeastRecentlyUsed) {
  // 3500 bytes fit three 1000-byte values but not four, so every new value past the third must
  // evict one.
  shell::DecodedCache cache(3500);
  for (int i = 0; i < 10; ++i) {
    const auto bytes = cache.bytes(stored("/f" + std::to_string(i)));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(1000, char('a' + i)));
    EXPECT_LE(cache.held_bytes(), 3500u);
  }
  // After /f0 to /f9 have been read in order, only /f7, /f8 and /f9 remain: 3000 bytes.
  EXPECT_EQ(cache.held_values(), 3u);
  // The last three are held: asking for them again returns the very same buffers.
  const auto f9 = cache.bytes(stored("/f9"));
  // Comparing pointers rather than contents shows that the second read was a hit and not a fresh
  // decompression.
  EXPECT_EQ(cache.bytes(stored("/f9")).get(), f9.get());
  // /f7 was used least recently: a new value pushes it out, /f8 and /f9 stay.
  const auto f8 = cache.bytes(stored("/f8"));
  // Reading /f8 left /f7 as the oldest of the three, and /f0 brings the total to 4000 > 3500, so
  // /f7 is the one that goes.
  cache.bytes(stored("/f0"));
  EXPECT_EQ(cache.bytes(stored("/f8")).get(), f8.get());
  EXPECT_EQ(cache.bytes(stored("/f9")).get(), f9.get());
  EXPECT_LE(cache.held_bytes(), 3500u);
}

TEST_F(DecodedCacheTest, AValueLargerThanTheCapacityIsServedAndNotKept) {
  // 999 is one byte short of the 1000-byte value.
  shell::DecodedCache cache(999);
  const auto bytes = cache.bytes(stored("/f1"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 1000u);
  EXPECT_EQ(cache.held_values(), 0u);
  EXPECT_EQ(cache.held_bytes(), 0u);
}

TEST_F(DecodedCacheTest, TextIsTheLossyReadingAndSharesTheBytesWhenValid) {
  // 1 MiB holds every value here, so nothing is evicted during the test.
  shell::DecodedCache cache(1 << 20);
  const auto text = cache.text(stored("/bad.html"));
  ASSERT_TRUE(text);
  // The lone 0x80 byte becomes the three bytes EF BF BD, so six bytes cover "<p>" plus the
  // replacement.
  EXPECT_EQ(text->substr(0, 6), "<p>\xEF\xBF\xBD");
  EXPECT_EQ(cache.bytes(stored("/bad.html"))->substr(0, 4), "<p>\x80");  // the same value read as bytes
  // /f1 is valid UTF-8, so its text and its bytes are expected to be one shared buffer.
  EXPECT_EQ(cache.text(stored("/f1")).get(), cache.bytes(stored("/f1")).get());
}

TEST_F(DecodedCacheTest, ABrokenValueIsMissingEveryTimeWhateverTheCapacity) {
  // known_bad must turn true even at capacity 0, where no value is kept, so the bad mark does not
  // depend on room in the cache.
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1} << 20}) {
    shell::DecodedCache cache(capacity);
    EXPECT_FALSE(cache.known_bad(stored("/broken")));
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(cache.bytes(stored("/broken")));
      EXPECT_FALSE(cache.text(stored("/broken")));
      EXPECT_TRUE(cache.known_bad(stored("/broken")));
    }
    // Marking one value bad leaves the other values unmarked.
    EXPECT_FALSE(cache.known_bad(stored("/f1")));
  }
}

TEST_F(DecodedCacheTest, ConcurrentLookupsGetTheRightBytesWithinTheBound) {
  // 2500 bytes hold only two of the 1000-byte values, so threads keep evicting each other's
  // entries.
  for (std::size_t capacity : {std::size_t{2500}, std::size_t{1} << 20}) {
    const shell::AssetLookup lookup(table, capacity);
    std::atomic<int> wrong{0};
    std::atomic<bool> over{false};
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
          for (int n = 0; n < 2000; ++n) {
            // Because 7 and 12 share no factor, each thread cycles through all twelve cases: 0 to
            // 9 are the /f files, 10 is the lossy page and 11 the broken value.
            const int i = (n * 7 + t) % 12;
            if (i < 10) {
              const auto found = lookup.get("/f" + std::to_string(i));
              if (!found || found->bytes != std::string(1000, char('a' + i))) ++wrong;
            } else if (i == 10) {
              const auto found = lookup.get("/bad");
              if (!found || found->bytes.substr(0, 6) != "<p>\xEF\xBF\xBD") ++wrong;
            } else if (lookup.get("/broken").has_value()) {
              ++wrong;
            }
            // Checked by every thread during the run, so even a brief overshoot of the capacity
            // sets the flag.
            if (lookup.cache().held_bytes() > capacity) over = true;
          }
        });
      }
    }
    EXPECT_EQ(wrong, 0) << capacity;
    EXPECT_FALSE(over) << capacity;
  }
}

}  // namespace
