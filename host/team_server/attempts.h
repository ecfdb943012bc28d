#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

// Limits on guessing: a PIN is six digits and so is an invitation code, so a
// stranger on the Wi-Fi who could try them as fast as the server answers
// would find one within minutes. Each kind of attempt is counted per key (a
// client address, an account); past a few free failures every further one
// makes the key wait, twice as long each time up to a ceiling, and the count
// is forgotten after a quiet period.
namespace korvel::team {

struct AttemptRule {
  std::uint32_t free_failures;  // failures allowed before any wait
  std::uint64_t first_wait_ms;  // wait after the first failure past them
  std::uint64_t longest_wait_ms;
  std::uint64_t forget_after_ms;  // quiet time after which the count restarts
};

// The numbers, chosen so that one account gets at most about 70 PIN guesses
// an hour (5 free, then one a minute), and fifty addresses together try at
// most about 0.2 % of the invitation codes in 15 minutes (each address: 10
// free, then one every 30 s at best).
// Wrong PINs count per account and client address, so a stranger's guesses
// never make the real user wait on another address; the account's total over
// every address still bounds guessing (30 free, then one a minute), but never
// holds up an address that has already signed in to the account.
inline constexpr AttemptRule kSignInPerAccountAndAddress{5, 2000, 60000, 900000};
inline constexpr AttemptRule kSignInPerAccount{30, 2000, 60000, 900000};
inline constexpr AttemptRule kSignInPerAddress{20, 1000, 60000, 900000};
inline constexpr AttemptRule kInvitationPerAddress{10, 2000, 30000, 900000};
inline constexpr AttemptRule kSaltPerAddress{30, 1000, 30000, 900000};

// Keys kept at most; beyond, the forgotten ones are dropped first, then the
// oldest, so a flood of made-up keys cannot grow the table without bound.
inline constexpr std::size_t kMaxAttemptKeys = 20000;

class AttemptLimiter {
 public:
  explicit AttemptLimiter(AttemptRule rule) : rule_(rule) {}
  // Milliseconds the key must still wait before its next attempt, 0 when it
  // may try now.
  std::uint64_t wait_ms(const std::string& key, std::uint64_t now) const;
  // Counts one failure and starts the wait that follows it.
  void failed(const std::string& key, std::uint64_t now);
  // Forgets the key (a successful sign-in of the account).
  void succeeded(const std::string& key);
  std::size_t size() const;

 private:
  struct Entry {
    std::uint32_t failures = 0;
    std::uint64_t last_ms = 0;
    std::uint64_t blocked_until_ms = 0;
  };
  void make_room(std::uint64_t now);
  AttemptRule rule_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

// Pairs of keys seen together (an account and an address it signed in
// from), at most kMaxAttemptKeys: past that, the table starts again.
class KnownPairs {
 public:
  void add(const std::string& key);
  bool contains(const std::string& key) const;

 private:
  mutable std::mutex lock_;
  std::unordered_set<std::string> keys_;
};

// "Trop de tentatives : réessayez dans {n} s." with n rounded up, at least 1.
std::string too_many_attempts_message(std::uint64_t wait_ms);

}  // namespace korvel::team
