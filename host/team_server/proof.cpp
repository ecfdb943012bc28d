/*
 * Computes the proof that a sign-in is checked against, and tracks the challenges such proofs
 * answer. Data flows one way: `sign_in_proof` joins its fields into a message, `hmac_sha256_hex`
 * keys it with the stored value, and `sha256` pads the bytes and feeds them block by block to
 * `compress`. The hashing functions keep no state between calls. `SignInChallenges` does, in a map
 * and a queue that change together without a lock of their own, so callers must serialise `give`
 * and `take`.
 */
#include "team_server/proof.h"

#include <array>
#include <cstring>

namespace korvel::team {

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must stay within 1 to 31: with 0, the left shift would be by 32, which is undefined for a
// 32-bit value.
std::uint32_t rotate_right(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one block into `h` in place; `block` must have 64 readable bytes.
void compress(std::array<std::uint32_t, 8>& h, const unsigned char* block) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) {
    // Words are read big-endian whatever the host's byte order: bytes 61 62 63 80 give 0x61626380.
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotate_right(w[i - 15], 7) ^ rotate_right(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotate_right(w[i - 2], 17) ^ rotate_right(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t s1 = rotate_right(e, 6) ^ rotate_right(e, 11) ^ rotate_right(e, 25);
    const std::uint32_t choose = (e & f) ^ (~e & g);
    const std::uint32_t t1 = k + s1 + choose + kRound[i] + w[i];
    const std::uint32_t s0 = rotate_right(a, 2) ^ rotate_right(a, 13) ^ rotate_right(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    // The shift runs from the last variable back so that each takes its neighbour's old value; `e`
    // needs `d` before `d` is overwritten.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // `unsigned char` keeps bytes from 0x80 up from becoming negative indexes; 0xaf gives "af".
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

}  // namespace

std::string sha256(std::string_view data) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t whole = data.size() / 64 * 64;
  for (std::size_t i = 0; i < whole; i += 64) compress(h, bytes + i);
  std::array<unsigned char, 128> tail{};
  const std::size_t rest = data.size() - whole;
  // An empty view may hold a null pointer, which `memcpy` must not receive even for zero bytes.
  if (rest > 0) std::memcpy(tail.data(), bytes + whole, rest);
  tail[rest] = 0x80;
  // The 0x80 marker and the 8-byte length need 9 bytes: a rest of 55 exactly fills 64, while 56
  // spills into a second block.
  const std::size_t tail_size = rest < 56 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (std::size_t i = 0; i < tail_size; i += 64) compress(h, tail.data() + i);
  std::string out(32, '\0');
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<char>(h[i] >> (24 - 8 * j));
  }
  return out;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
  // A key of exactly 64 bytes is used as it is; a shorter one is zero-filled by the resize.
  std::string block = key.size() > 64 ? sha256(key) : std::string(key);
  block.resize(64, '\0');
  std::string inner(64, '\0');
  std::string outer(64, '\0');
  for (int i = 0; i < 64; ++i) {
    inner[i] = static_cast<char>(block[i] ^ 0x36);
    outer[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  inner.append(message);
  // The inner digest goes in as 32 raw bytes, not as hex.
  outer += sha256(inner);
  return to_hex(sha256(outer));
}

std::string sign_in_proof(std::string_view stored, std::string_view what, std::string_view challenge,
                          std::string_view identifiant) {
  std::string message(what);
  message += '\n';
  message += challenge;
  message += '\n';
  message += identifiant;
  return hmac_sha256_hex(stored, message);
}

void SignInChallenges::give(const std::string& challenge, const std::string& identifiant, std::uint64_t now_ms) {
  // Names at the front may already be taken; erasing those changes nothing, so the loop goes on
  // until a live one leaves.
  while (live_.size() >= kMaxChallenges && !order_.empty()) {
    live_.erase(order_.front());
    order_.pop_front();
  }
  // Taken challenges leave their name in `order_`; keep it from growing.
  while (order_.size() > 2 * kMaxChallenges) {
    // Erased from both, since a live entry without its name in `order_` could no longer be evicted
    // by age.
    live_.erase(order_.front());
    order_.pop_front();
  }
  live_[challenge] = Given{identifiant, now_ms + kLifetimeMs};
  order_.push_back(challenge);
}

bool SignInChallenges::take(const std::string& challenge, const std::string& identifiant, std::uint64_t now_ms) {
  auto found = live_.find(challenge);
  if (found == live_.end()) return false;
  // Read before the erase invalidates `found`. A challenge given at 1000 passes at 60999 and fails
  // at 61000.
  const bool valid = found->second.identifiant == identifiant && now_ms < found->second.expires_ms;
  live_.erase(found);
  return valid;
}

}  // namespace korvel::team
