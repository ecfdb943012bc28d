/*
 * Turns bytes into hexadecimal text, two digits each with the high half first: 0x0A becomes "0a".
 */
#include "platform/random.h"

namespace korvel::platform {

std::string to_hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned, since a negative char would index before the table.
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

}  // namespace korvel::platform
