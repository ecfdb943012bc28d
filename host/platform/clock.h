#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace korvel::platform {

// Milliseconds since 1 January 1970 UTC. The team server reads time only
// through a Clock so that tests can move it forward instead of waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now_ms() const = 0;
};

// The system clock; 0 when it is set before 1970.
class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() const override;
};

// A clock that only moves when told to (tests).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t start_ms) : now_(start_ms) {}
  std::uint64_t now_ms() const override { return now_.load(); }
  void set(std::uint64_t ms) { now_.store(ms); }
  void advance(std::uint64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::uint64_t> now_;
};

std::shared_ptr<const Clock> system_clock();

// ISO 8601 UTC with milliseconds: 2026-03-07T09:05:03.042Z.
std::string iso_utc_ms(std::uint64_t ms);

}  // namespace korvel::platform
