/*
 * Counts failed attempts per key, turns them into growing waits, and remembers known pairs of
 * keys. A caller asks wait_ms before an attempt and reports the outcome with failed or succeeded,
 * passing the time itself. Each object guards its table with its own mutex and keeps it within
 * kMaxAttemptKeys.
 */
#include "team_server/attempts.h"

#include <algorithm>
#include <vector>

namespace korvel::team {

std::uint64_t AttemptLimiter::wait_ms(const std::string& key, std::uint64_t now) const {
  std::lock_guard guard(lock_);
  auto found = entries_.find(key);
  if (found == entries_.end() || found->second.blocked_until_ms <= now) return 0;
  return found->second.blocked_until_ms - now;
}

void AttemptLimiter::failed(const std::string& key, std::uint64_t now) {
  std::lock_guard guard(lock_);
  // Only a new key needs room. make_room relies on the lock already held here and must not take it
  // again.
  if (entries_.size() >= kMaxAttemptKeys && entries_.find(key) == entries_.end()) make_room(now);
  Entry& entry = entries_[key];
  // The now >= last_ms test keeps the unsigned subtraction from wrapping to a huge value if the
  // clock steps back.
  if (entry.failures > 0 && now >= entry.last_ms && now - entry.last_ms >= rule_.forget_after_ms) entry = Entry{};
  entry.failures += 1;
  entry.last_ms = now;
  if (entry.failures <= rule_.free_failures) return;
  // With 5 free failures, 2000 ms first and 60000 ms at most: the 6th failure waits 2000, the 7th
  // 4000, and the 11th reaches 64000, cut to 60000. Stopping the loop at the ceiling also keeps
  // the doubling from overflowing.
  const std::uint32_t past = entry.failures - rule_.free_failures - 1;
  std::uint64_t wait = rule_.first_wait_ms;
  for (std::uint32_t i = 0; i < past && wait < rule_.longest_wait_ms; ++i) wait *= 2;
  entry.blocked_until_ms = now + std::min(wait, rule_.longest_wait_ms);
}

void AttemptLimiter::succeeded(const std::string& key) {
  std::lock_guard guard(lock_);
  entries_.erase(key);
}

std::size_t AttemptLimiter::size() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

void AttemptLimiter::make_room(std::uint64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& entry = it->second;
    const bool forgotten = now >= entry.last_ms && now - entry.last_ms >= rule_.forget_after_ms;
    // A key still serving its wait is kept, however old its last failure.
    it = forgotten && entry.blocked_until_ms <= now ? entries_.erase(it) : std::next(it);
  }
  if (entries_.size() < kMaxAttemptKeys) return;
  // Still full: the oldest half goes.
  std::vector<std::uint64_t> times;
  times.reserve(entries_.size());
  for (const auto& [key, entry] : entries_) times.push_back(entry.last_ms);
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  // Ties with the median go too, so at least half the entries are erased, and all of them if they
  // share one time.
  const std::uint64_t cut = *middle;
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.last_ms <= cut ? entries_.erase(it) : std::next(it);
}

void KnownPairs::add(const std::string& key) {
  std::lock_guard guard(lock_);
  if (keys_.size() >= kMaxAttemptKeys) keys_.clear();
  keys_.insert(key);
}

bool KnownPairs::contains(const std::string& key) const {
  std::lock_guard guard(lock_);
  return keys_.count(key) != 0;
}

std::string too_many_attempts_message(std::uint64_t wait_ms) {
  // Rounds up: 1500 ms gives 2 s, and 0 gives 1 s.
  const std::uint64_t seconds = std::max<std::uint64_t>(1, (wait_ms + 999) / 1000);
  return "Trop de tentatives : réessayez dans " + std::to_string(seconds) + " s.";
}

}  // namespace korvel::team
