#pragma once
// SipHash with its 128-bit output. The asset table keys its perfect hash with
// SipHash-1-3; the round counts are parameters so that the published SipHash-2-4
// test vectors can check the same code.

#include <cstdint>
#include <string_view>

namespace shell {

struct SipHash128 {
  std::uint64_t first = 0;   // the word produced after the first finalisation
  std::uint64_t second = 0;  // the word produced after the second
};

namespace siphash_detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  constexpr std::uint64_t word() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// Little-endian read of n <= 8 bytes.
constexpr std::uint64_t load_le(std::string_view bytes, std::size_t at, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    m |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return m;
}

}  // namespace siphash_detail

template <int CompressionRounds, int FinalisationRounds>
constexpr SipHash128 siphash_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  siphash_detail::State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1,
                          0x6c7967656e657261ULL ^ k0, 0x7465646279746573ULL ^ k1};
  s.v1 ^= 0xee;  // the 128-bit variant

  auto compress = [&s](std::uint64_t m) {
    s.v3 ^= m;
    for (int r = 0; r < CompressionRounds; ++r) s.round();
    s.v0 ^= m;
  };

  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) compress(siphash_detail::load_le(bytes, at, 8));
  compress((std::uint64_t{bytes.size() & 0xff} << 56) |
           siphash_detail::load_le(bytes, whole, bytes.size() - whole));

  SipHash128 out;
  s.v2 ^= 0xee;
  for (int r = 0; r < FinalisationRounds; ++r) s.round();
  out.first = s.word();
  s.v1 ^= 0xdd;
  for (int r = 0; r < FinalisationRounds; ++r) s.round();
  out.second = s.word();
  return out;
}

constexpr SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  return siphash_128<1, 3>(k0, k1, bytes);
}

}  // namespace shell
