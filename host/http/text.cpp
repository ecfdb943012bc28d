/*
 * Walks UTF-8 text one code point at a time to trim, lower-case or cut it, and puts limits in
 * front of the JSON library. The text functions share one decoder and advance by the length it
 * returns, so they never cut inside a character of valid text. JSON text is scanned for depth and
 * size before the library builds anything. The member readers turn an absent or mistyped value
 * into a default instead of an exception.
 */
#include "http/text.h"

#include <algorithm>

namespace korvel::text {

namespace {

// Decodes the code point starting at `i` in valid UTF-8; returns its length.
std::size_t decode_at(std::string_view text, std::size_t i, std::uint32_t& code_point) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text counts as one byte, so nothing is read past the end
  // and callers still advance.
  if (i + length > text.size()) length = 1;
  if (length == 1) {
    code_point = c;
  } else {
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2
    // 80 A8 gives 2, then 0x80, then 0x2028.
    code_point = c & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  return length;
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// `i` must be below the text's size: the decoder reads that byte unchecked.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  std::uint32_t c = 0;
  std::size_t length = decode_at(text, i, c);
  return is_white_space(c) ? length : 0;
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::uint32_t c = 0;
  while (begin < text.size()) {
    std::size_t length = decode_at(text, begin, c);
    if (!is_white_space(c)) break;
    begin += length;
  }
  // UTF-8 is decoded forwards only, so `end` moves past each character that isn't white space. " a
  // b " gives begin 1 and end 4, hence "a b"; text of white space alone leaves both equal and
  // gives "".
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    std::size_t length = decode_at(text, i, c);
    i += length;
    if (!is_white_space(c)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t c = 0;
    std::size_t length = decode_at(text, i, c);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      const auto* end = detail::kLowerTable + detail::kLowerTableSize;
      // The binary search needs the table in ascending code-point order. A replacement may differ
      // in byte length from the original, so offsets in the result need not match the input.
      const auto* found =
          std::lower_bound(detail::kLowerTable, end, c,
                           [](const detail::LowerEntry& entry, std::uint32_t cp) { return entry.code_point < cp; });
      if (found != end && found->code_point == c) {
        out += found->lower;
      } else {
        out.append(text.substr(i, length));
      }
    }
    i += length;
  }
  return out;
}

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  std::uint32_t c = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) i += decode_at(text, i, c);
  return std::string(text.substr(0, i));
}

// Invalid UTF-8 in a string is written as U+FFFD; the library's default handler would throw.
std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse_json(std::string_view text, std::string* error, std::size_t max_elements) {
  std::size_t depth = 0;
  // Every value but the first follows a "," or opens a container, so these
  // count the values of the text, give or take one.
  std::size_t elements = 0;
  bool in_string = false;
  bool escaped = false;
  // Brackets and commas inside strings must not count, hence the tracking of quotes and
  // backslashes. With max_elements 3, "[1,2,3]" counts 3 and passes, while "[1,2,3,4]" counts 4
  // and is refused.
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ',' && max_elements > 0 && ++elements > max_elements) {
      if (error) *error = "plus de " + std::to_string(max_elements) + " valeurs";
      return std::nullopt;
    } else if (c == '[' || c == '{') {
      if (max_elements > 0 && ++elements > max_elements) {
        if (error) *error = "plus de " + std::to_string(max_elements) + " valeurs";
        return std::nullopt;
      }
      if (++depth > kMaxJsonDepth) {
        if (error) *error = "imbrication de plus de " + std::to_string(kMaxJsonDepth) + " niveaux";
        return std::nullopt;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    if (error) {
      std::string message = e.what();
      // Drop the library's "[json.exception.parse_error.101] " tag.
      if (!message.empty() && message.front() == '[') {
        std::size_t close = message.find("] ");
        if (close != std::string::npos) message.erase(0, close + 2);
      }
      *error = message;
    }
    return std::nullopt;
  }
}

std::string text_member(const Json& object, const char* name, std::string_view fallback) {
  if (object.is_object()) {
    auto found = object.find(name);
    if (found != object.end() && found->is_string()) return found->get<std::string>();
  }
  return std::string(fallback);
}

// Only the JSON value true counts: 1 and "true" give false.
bool is_true(const Json& object, const char* name) {
  if (!object.is_object()) return false;
  auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The parser stores non-negative integers as unsigned, but a value built in code from a signed
  // int lands here. Floats such as 5.0 are refused.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> non_negative_member(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto found = object.find(name);
  if (found == object.end()) return std::nullopt;
  return non_negative_integer(*found);
}

std::string dotted_quad(std::uint32_t address) {
  char text[16];
  std::size_t size = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const unsigned part = (address >> shift) & 0xFFu;
    if (part >= 100) text[size++] = static_cast<char>('0' + part / 100);
    // Testing the whole part keeps inner zeros: 105 writes 1, then 10 % 10 = 0, then 5.
    if (part >= 10) text[size++] = static_cast<char>('0' + part / 10 % 10);
    text[size++] = static_cast<char>('0' + part % 10);
    if (shift > 0) text[size++] = '.';
  }
  return std::string(text, size);
}

}  // namespace korvel::text
