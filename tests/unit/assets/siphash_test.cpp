/*
 * Checks shell's 128-bit SipHash against the first published SipHash-2-4 vector and against
 * libsodium at every length up to 40, then checks that the 1-3 variant differs and that key_hash
 * takes its three 32-bit fields from that variant's output. The perfect-hash test checks that slot
 * arithmetic wraps in 32 bits and checks bucket counts for several key counts.
 */
#include "shell/assets/siphash.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

#include "shell/assets/perfect_hash.h"

namespace {

// Reads eight bytes little-endian: the loop starts at byte 7 and shifts it up, so byte 0 ends up
// in the lowest bits (bytes 01 00 00 00 00 00 00 00 give 1).
std::uint64_t le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The published SipHash-2-4 vectors use the key 00 01 .. 0f and the messages 00 01 .. (len-1).
std::string vector_message(std::size_t len) {
  std::string m;
  for (std::size_t i = 0; i < len; ++i) m.push_back(static_cast<char>(i));
  return m;
}

TEST(SipHash, FirstPublishedVectorOf128BitSipHash24) {
  // The two key words are the key bytes read little-endian, eight at a time.
  const auto h = shell::siphash_128<2, 4>(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, "");
  EXPECT_EQ(h.first, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(h.second, 0x930255c71472f66dULL);
}

// libsodium's SipHash-2-4 with 128-bit output checks the structure that the
// 1-3 variant shares: message blocks, the tail and length byte, both
// finalisations, and which key word goes where.
TEST(SipHash, MatchesLibsodiumSipHash24For128BitOutputAtEveryLength) {
  ASSERT_GE(sodium_init(), 0);
  // Key word 0 stays 0 in both implementations: libsodium's key bytes 0 to 7 are left zero, and
  // siphash_128 gets 0 as its first word. Lengths 0 to 40 cover the empty message, every tail size
  // and several full 8-byte blocks.
  const std::array<std::uint64_t, 3> hash_keys{0, 0x0f0e0d0c0b0a0908ULL, 0xe8f949a33a82b633ULL};
  for (std::uint64_t hash_key : hash_keys) {
    std::array<unsigned char, crypto_shorthash_siphashx24_KEYBYTES> key{};  // word 0 stays 0
    for (int i = 0; i < 8; ++i) key[8 + i] = static_cast<unsigned char>(hash_key >> (8 * i));
    for (std::size_t len = 0; len <= 40; ++len) {
      const std::string m = vector_message(len);
      std::array<unsigned char, crypto_shorthash_siphashx24_BYTES> expected{};
      crypto_shorthash_siphashx24(expected.data(), reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                                  key.data());
      const auto h = shell::siphash_128<2, 4>(0, hash_key, m);
      EXPECT_EQ(h.first, le64(expected.data())) << "length " << len;
      EXPECT_EQ(h.second, le64(expected.data() + 8)) << "length " << len;
    }
  }
}

TEST(SipHash, OneThreeDiffersFromTwoFourAndKeyHashTakesItsBits) {
  const std::string_view key = "/index.html";
  const auto h13 = shell::siphash13_128(0, 42, key);
  const auto h24 = shell::siphash_128<2, 4>(0, 42, key);
  EXPECT_NE(h13.first, h24.first);

  const shell::KeyHash k = shell::key_hash(key, 42);
  EXPECT_EQ(k.b, static_cast<std::uint32_t>(h13.first >> 32));
  EXPECT_EQ(k.f1, static_cast<std::uint32_t>(h13.first));
  EXPECT_EQ(k.f2, static_cast<std::uint32_t>(h13.second));
  // The hash key matters.
  EXPECT_NE(shell::key_hash(key, 43).f1, k.f1);
}

TEST(PerfectHash, SlotFunctionWrapsIn32Bits) {
  const shell::KeyHash h{7, 0xffffffffu, 0xfffffffeu};
  const std::array<shell::Displacement, 3> d{{{0, 0}, {3, 5}, {0, 0}}};
  // bucket 7 % 3 = 1; 3 * 0xffffffff + 5 + 0xfffffffe wraps to 0x00000000 (mod 2^32): 0 % 10 = 0
  EXPECT_EQ(shell::slot_for(h, d, 10), (3u * 0xffffffffu + 5u + 0xfffffffeu) % 10u);
  EXPECT_EQ(shell::bucket_count_for(0), 0u);
  EXPECT_EQ(shell::bucket_count_for(1), 1u);
  EXPECT_EQ(shell::bucket_count_for(5), 1u);
  EXPECT_EQ(shell::bucket_count_for(6), 2u);
  // The values checked agree with rounding the key count divided by 5 up: 1082 / 5 = 216.4, which
  // gives 217.
  EXPECT_EQ(shell::bucket_count_for(1082), 217u);
}

}  // namespace
