/*
 * Compares two strings by gathering the XOR of each byte pair, so a zero at the end means
 * equality.
 */
#include "platform/secret.h"

#include <cstddef>

namespace korvel::platform {

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile keeps the compiler from leaving the loop early.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace korvel::platform
