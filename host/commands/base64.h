#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvel::commands {

// Standard Base64 (A-Z a-z 0-9 + /). ASCII white space is skipped; decoding
// stops at the first "=" or at the end, whatever follows an "=" is ignored;
// a last group of 2 or 3 characters gives 1 or 2 bytes, a lone last character
// is dropped. Any other character before the first "=" gives nullopt.
std::optional<std::string> decode_base64(std::string_view text);

// Name cleaning: anything but ASCII letters, digits, space, "_", "-" and "."
// becomes "_" (one per character, so one per byte of a UTF-8 sequence is
// collapsed to one per character); spaces are trimmed, leading and trailing
// dots removed; an empty result or one holding ".." gives the default.
std::string clean_name(std::string_view text, std::string_view fallback);

}  // namespace korvel::commands
