#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

namespace korvel::team {

// The bytes of change bodies the server may hold at once, summed over every
// connection. A signed-in phone may send a change of up to 4 MiB, and an
// address may hold 64 connections: without a budget, anyone holding a
// session could make the server hold 4,096 × 4 MiB. A real change is a few
// KiB and a phone sends one at a time, so 64 MiB (sixteen changes of the
// largest size at once, or thousands of ordinary ones) never turns a real
// team away; past it a change is answered 503 before its body is read and
// the phone sends it again later.
inline constexpr std::uint64_t kChangeBodiesInFlight = 64ull * 1024 * 1024;

// A shared count of bytes with a ceiling. take() hands out a hold on some of
// them, given back when the last copy of the hold goes, whatever the path
// (body read, connection cut, error); it may outlive the budget.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total);
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // A hold on `bytes`, or null when they would take the count past the
  // ceiling.
  std::shared_ptr<const void> take(std::uint64_t bytes);
  // The bytes held now.
  std::uint64_t in_use() const;
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::shared_ptr<std::atomic<std::uint64_t>> used_;
};

}  // namespace korvel::team
