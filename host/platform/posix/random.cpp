/*
 * Fills a string from getrandom, looping because one call may return fewer bytes than asked or be
 * interrupted by a signal; other errors throw.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace korvel::platform {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("source d'aléa du système indisponible");
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

}  // namespace korvel::platform
