#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvel::team {

// SHA-256 of bytes, as 32 raw bytes.
std::string sha256(std::string_view data);
// HMAC-SHA-256 of `message` keyed with `key`, as 64 lower-case hex characters.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

// What a phone proves at sign-in for one secret (`what` is "pin" or
// "mot_de_passe"): the HMAC of "what\nchallenge\nidentifier" keyed with the
// stored PBKDF2 value, which the phone derives from the secret and the salt.
// The stored value itself never travels.
std::string sign_in_proof(std::string_view stored, std::string_view what, std::string_view challenge,
                          std::string_view identifiant);

// Sign-in challenges: each given for one identifier, lives a minute, is
// taken once (whatever the sign-in's outcome). At most kMaxChallenges live;
// past that the oldest is dropped. Under the core's lock.
class SignInChallenges {
 public:
  static constexpr std::size_t kMaxChallenges = 4096;
  static constexpr std::uint64_t kLifetimeMs = 60'000;

  void give(const std::string& challenge, const std::string& identifiant, std::uint64_t now_ms);
  // True when `challenge` was given for `identifiant` less than a minute ago
  // and not taken yet; it is gone afterwards in any case.
  bool take(const std::string& challenge, const std::string& identifiant, std::uint64_t now_ms);
  std::size_t size() const { return live_.size(); }

 private:
  struct Given {
    std::string identifiant;
    std::uint64_t expires_ms;
  };
  std::unordered_map<std::string, Given> live_;
  std::deque<std::string> order_;
};

}  // namespace korvel::team
