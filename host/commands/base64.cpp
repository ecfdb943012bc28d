/*
 * Decodes Base64 text into bytes and reduces a name to a small ASCII alphabet. The two functions
 * share no state. Bad Base64 comes back as nullopt for the caller to report, whereas a name that
 * cannot be used is silently replaced by the caller's fallback, which is returned as given,
 * without cleaning.
 */
#include "commands/base64.h"

namespace korvel::commands {

namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool allowed_in_name(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned int group = 0;
  int count = 0;
  for (unsigned char c : text) {
    if (is_space(c)) continue;
    if (c == '=') break;
    int value = sextet(c);
    if (value < 0) return std::nullopt;
    // Six bits enter from the right each time: "TWFu" gives 19, 22, 5, 46, which pack into
    // 0x4D616E, the bytes of "Man".
    group = (group << 6) | static_cast<unsigned int>(value);
    if (++count == 4) {
      out.push_back(static_cast<char>((group >> 16) & 0xFF));
      out.push_back(static_cast<char>((group >> 8) & 0xFF));
      out.push_back(static_cast<char>(group & 0xFF));
      group = 0;
      count = 0;
    }
  }
  // A short group is not padded to 24 bits, so the shifts differ from those above: "TQ" holds 12
  // bits, 1232, and 1232 >> 4 is 77, "M". The bits left over are dropped.
  if (count == 2) {
    out.push_back(static_cast<char>((group >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(static_cast<char>((group >> 10) & 0xFF));
    out.push_back(static_cast<char>((group >> 2) & 0xFF));
  }
  return out;
}

std::string clean_name(std::string_view text, std::string_view fallback) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      cleaned.push_back(allowed_in_name(c) ? static_cast<char>(c) : '_');
      ++i;
      continue;
    }
    // One non-ASCII character, however many bytes it takes, becomes one "_".
    std::size_t length = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    std::size_t taken = 1;
    // Stops at the first byte that is not a continuation byte, so a sequence cut short does not
    // swallow what follows: 0xE2 then "a" gives "_a".
    while (taken < length && i + taken < text.size() && (static_cast<unsigned char>(text[i + taken]) & 0xC0) == 0x80) {
      ++taken;
    }
    cleaned.push_back('_');
    i += taken;
  }
  std::size_t begin = cleaned.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string(fallback);
  std::size_t end = cleaned.find_last_not_of(' ');
  cleaned = cleaned.substr(begin, end - begin + 1);
  // Dots go after the outer spaces, so " .env " becomes "env".
  begin = cleaned.find_first_not_of('.');
  if (begin == std::string::npos) return std::string(fallback);
  end = cleaned.find_last_not_of('.');
  cleaned = cleaned.substr(begin, end - begin + 1);
  if (cleaned.empty() || cleaned.find("..") != std::string::npos) return std::string(fallback);
  return cleaned;
}

}  // namespace korvel::commands
