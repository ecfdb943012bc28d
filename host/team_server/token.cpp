/*
 * Turns the time, a process-wide counter and a 128-bit key into session tokens with SipHash. A
 * generator holds just the two key halves; make hashes one three-word message per group and joins
 * the hexadecimal results. The atomic counter is shared by all generators, so groups made at once
 * on several threads still take different values.
 */
#include "team_server/token.h"

#include <cstdio>
#include <cstring>

#include "platform/random.h"

namespace korvel::team {

namespace {

// b must stay between 1 and 63: at 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return value;
}

void store_le(unsigned char* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::atomic<std::uint64_t> g_counter{0};

}  // namespace

std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, const unsigned char* data, std::size_t size,
                      int compression_rounds, int finalisation_rounds) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = load_le(data + i, 8);
    s.v3 ^= m;
    for (int r = 0; r < compression_rounds; ++r) s.round();
    s.v0 ^= m;
  }
  // The closing block holds size modulo 256 in its top byte, above the 0 to 7 leftover bytes. It
  // is hashed even when nothing is left over: a 24-byte message ends with 24 << 56 alone.
  std::uint64_t last = (static_cast<std::uint64_t>(size) << 56) | load_le(data + whole, size % 8);
  s.v3 ^= last;
  for (int r = 0; r < compression_rounds; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int r = 0; r < finalisation_rounds; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t next_token_counter() { return g_counter.fetch_add(1); }

TokenGenerator::TokenGenerator() {
  const std::string key = platform::random_bytes(16);
  k0_ = load_le(reinterpret_cast<const unsigned char*>(key.data()), 8);
  k1_ = load_le(reinterpret_cast<const unsigned char*>(key.data()) + 8, 8);
}

TokenGenerator::TokenGenerator(std::uint64_t k0, std::uint64_t k1) : k0_(k0), k1_(k1) {}

std::string TokenGenerator::make(std::uint64_t now_ms) {
  std::string token;
  token.reserve(64);
  for (std::uint64_t group = 0; group < 4; ++group) {
    unsigned char message[24];
    store_le(message, now_ms);
    // Each group takes its own counter value, so one token uses four, and two calls in the same
    // millisecond still hash different messages.
    store_le(message + 8, next_token_counter());
    store_le(message + 16, group);
    char hex[17];
    // The zero padding keeps each group at 16 digits even for a small hash, which holds the token
    // at 64.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash(k0_, k1_, message, 24, 1, 3)));
    token += hex;
  }
  return token;
}

}  // namespace korvel::team
