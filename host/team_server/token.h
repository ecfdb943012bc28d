#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace korvel::team {

// SipHash-c-d of a message with a 128-bit key; tokens use c = 1, d = 3.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, const unsigned char* data, std::size_t size,
                      int compression_rounds, int finalisation_rounds);

// Session tokens: 64 lower-case hexadecimal characters in four groups of 16.
// Group i is the keyed hash of (time in ms, a counter raised at each use, i),
// the key drawn once from the system's cryptographic random source.
class TokenGenerator {
 public:
  TokenGenerator();                                    // random key
  TokenGenerator(std::uint64_t k0, std::uint64_t k1);  // fixed key (tests)
  std::string make(std::uint64_t now_ms);

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// The process-wide counter shared by every generator.
std::uint64_t next_token_counter();

}  // namespace korvel::team
