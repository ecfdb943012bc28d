#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Text and JSON helpers of the HTTP core and of the services built on it:
// Unicode trimming and lower-casing of UTF-8 text, reading JSON with limits
// and members of JSON objects.
namespace korvel::text {

using Json = nlohmann::json;

// Removes Unicode white space at both ends (the text is valid UTF-8).
std::string trim(std::string_view text);

// Length in bytes of the white-space character starting at byte `i`, 0 when
// the character there is not white space.
std::size_t white_space_at(std::string_view text, std::size_t i);

// Unicode lower-casing of valid UTF-8 text (full mappings, so "İ" gives two
// code points).
std::string to_lower(std::string_view text);

// An IPv4 address (host byte order) as dotted text: "192.168.1.20". Made
// for every connection accepted, so without the C library's formatting.
std::string dotted_quad(std::uint32_t address);

// The first `count` characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// Compact JSON with members in ascending byte order.
std::string dump(const Json& value);

// Reads a JSON text. Values nested deeper than kMaxJsonDepth are refused: a
// few kilobytes of "[[[[" would otherwise exhaust the stack when the value is
// copied or written back. On failure `error` gets the reason in French.
// With `max_elements`, a text holding more values than that is refused before
// any of it is built: JSON from the network is read with
// kMaxNetworkJsonElements, so a few megabytes of "[{},{},…" cannot cost a
// hundred megabytes of memory.
inline constexpr std::size_t kMaxJsonDepth = 128;
inline constexpr std::size_t kMaxNetworkJsonElements = 20000;
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr, std::size_t max_elements = 0);

// The largest integer every JSON reader holds exactly (2^53 - 1): versions and
// revisions above it are refused.
inline constexpr std::uint64_t kMaxExactInteger = 9007199254740991ULL;

// Member readers: absent or of another type gives the default.
std::string text_member(const Json& object, const char* name, std::string_view fallback = "");
bool is_true(const Json& object, const char* name);
// A JSON integer >= 0.
std::optional<std::uint64_t> non_negative_integer(const Json& value);
std::optional<std::uint64_t> non_negative_member(const Json& object, const char* name);

namespace detail {
struct LowerEntry {
  std::uint32_t code_point;
  const char* lower;
};
extern const LowerEntry kLowerTable[];
extern const std::size_t kLowerTableSize;
}  // namespace detail

}  // namespace korvel::text
