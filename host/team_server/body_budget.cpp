/*
 * Counts reserved bytes in one atomic that the budget and its holds own together, so a hold
 * released after the budget is gone still has a counter to lower.
 */
#include "team_server/body_budget.h"

#include <utility>

namespace korvel::team {

namespace {

// Gives its bytes back when the last copy of the hold goes.
struct Hold {
  std::shared_ptr<std::atomic<std::uint64_t>> used;
  std::uint64_t bytes;
  Hold(std::shared_ptr<std::atomic<std::uint64_t>> used_in, std::uint64_t bytes_in)
      : used(std::move(used_in)), bytes(bytes_in) {}
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  ~Hold() { used->fetch_sub(bytes, std::memory_order_acq_rel); }
};

}  // namespace

BodyBudget::BodyBudget(std::uint64_t total) : total_(total), used_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

std::shared_ptr<const void> BodyBudget::take(std::uint64_t bytes) {
  std::uint64_t used = used_->load(std::memory_order_acquire);
  do {
    // Testing bytes first keeps total_ - bytes from wrapping. A failed exchange reloads used, so
    // the ceiling is tested again. With a total of 100 and 70 used, 30 fits and 31 does not.
    if (bytes > total_ || used > total_ - bytes) return nullptr;
  } while (!used_->compare_exchange_weak(used, used + bytes, std::memory_order_acq_rel));
  try {
    return std::make_shared<const Hold>(used_, bytes);
  } catch (...) {
    // When the allocation fails no Hold exists to give the bytes back.
    used_->fetch_sub(bytes, std::memory_order_acq_rel);
    throw;
  }
}

std::uint64_t BodyBudget::in_use() const { return used_->load(std::memory_order_acquire); }

}  // namespace korvel::team
