/*
 * Fills a string from the system's random generator, in pieces because BCryptGenRandom takes a
 * 32-bit length.
 */
#include "platform/random.h"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <stdexcept>

namespace korvel::platform {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // At most 1 GiB per call, so 3 GiB takes three passes; a count of 0 takes none and returns an
    // empty string.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(count - filled, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data() + filled), chunk,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // Throwing drops the bytes already drawn, so a caller never receives a partly filled string.
      throw std::runtime_error("source d'aléa du système indisponible");
    }
    filled += chunk;
  }
  return out;
}

}  // namespace korvel::platform
