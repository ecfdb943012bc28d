/*
 * Reads the system time as milliseconds since 1970 and turns such a count into ISO 8601 text with
 * integer arithmetic alone, without the C library's calendar or any time zone.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdio>

namespace korvel::platform {

std::uint64_t SystemClock::now_ms() const {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::shared_ptr<const Clock> system_clock() {
  // Made on the first call, once even when several threads arrive together; later calls share the
  // same instance.
  static const auto clock = std::make_shared<const SystemClock>();
  return clock;
}

std::string iso_utc_ms(std::uint64_t ms) {
  const std::uint64_t days = ms / 86400000;
  const std::uint64_t in_day = ms % 86400000;
  // Civil date from a day count (proleptic Gregorian calendar).
  const std::uint64_t z = days + 719468;
  // Years are counted from 1 March, which puts the leap day last, and grouped in eras of 400
  // years, or 146097 days. For ms = 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10,
  // which gives day 1, month 1 and, with the January correction, year 369 + 1600 + 1 = 1970.
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04llu-%02llu-%02lluT%02llu:%02llu:%02llu.%03lluZ",
                static_cast<unsigned long long>(year), static_cast<unsigned long long>(month),
                static_cast<unsigned long long>(day), static_cast<unsigned long long>(in_day / 3600000),
                static_cast<unsigned long long>(in_day / 60000 % 60),
                static_cast<unsigned long long>(in_day / 1000 % 60), static_cast<unsigned long long>(in_day % 1000));
  return text;
}

}  // namespace korvel::platform
