/*
 * Turns the raw bytes of a request head into a Request, and a Response back into the bytes sent.
 * parse_head cuts the head into lines: the first goes through parse_request_line, the others are
 * read as headers. Text is made valid UTF-8 before it is kept, and the path is checked again after
 * percent-decoding, since "%hh" can bring in new bytes. Malformed input raises no error: it ends
 * as an empty field, a zero or a replacement character. The functions share no state, so calls
 * need no order.
 */
#include "http/message.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "http/text.h"

namespace korvel::http {

namespace {

// Bytes from 0x80 up are left as they are, so UTF-8 text stays valid.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Three bytes may stand for a single bad one, so decoded text can be three times as long as its
// input.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Request line: method, then target, separated by white space.
void parse_request_line(const std::string& first, Request& request) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  // Stops after two tokens: "GET /a?x=1 HTTP/1.1" gives "GET" and "/a?x=1", and the version is
  // never looked at.
  while (i < first.size() && tokens.size() < 2) {
    while (i < first.size() && text::white_space_at(first, i) > 0) i += text::white_space_at(first, i);
    std::size_t begin = i;
    while (i < first.size() && text::white_space_at(first, i) == 0) {
      const auto lead = static_cast<unsigned char>(first[i]);
      // Steps over a whole character by its lead byte, so that white space is only looked for
      // where a character starts.
      i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    i = std::min(i, first.size());
    if (i > begin) tokens.push_back(first.substr(begin, i - begin));
  }
  if (!tokens.empty()) request.method = tokens[0];
  std::string target = tokens.size() > 1 ? tokens[1] : std::string();
  std::size_t question = target.find('?');
  // The split comes before decoding, so an encoded "?" stays in the path: "/a%3Fb?c" gives path
  // "/a?b" and query "c". Without a "?", the whole target is the path.
  std::string raw_path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  request.path = percent_decode(raw_path);
}

}  // namespace

std::string utf8_with_replacement(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char c = at(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds of the second byte. Four lead bytes narrow them: E0 and F0 to refuse overlong forms,
    // ED to refuse surrogates, F4 to refuse code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      // A stray continuation byte, or a lead byte no valid sequence starts with (C0, C1, F5 and
      // up).
      append_replacement(out);
      ++i;
      continue;
    }
    // Maximal subpart rule: a broken sequence is replaced once, and decoding
    // resumes at the first byte that cannot continue it.
    std::size_t k = 1;
    bool ok = true;
    while (k < length) {
      if (i + k >= n) {
        ok = false;
        break;
      }
      unsigned char next = at(i + k);
      unsigned char lo = (k == 1) ? low : 0x80;
      unsigned char hi = (k == 1) ? high : 0xBF;
      if (next < lo || next > hi) {
        ok = false;
        break;
      }
      ++k;
    }
    if (ok) {
      out.append(bytes.substr(i, length));
    } else {
      append_replacement(out);
    }
    // k is at least 1, so the loop always advances. For E2 82 41 it stops at 2: one replacement is
    // written, then 41 is read again as "A".
    i += k;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must be there: a "%4" that ends the text is kept as it stands.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The result is not decoded a second time: "%2541" gives "%41".
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      // Only the "%" is consumed; the two characters after it are read in their turn, so "%+1"
      // gives "% 1".
      bytes.push_back(c);
    } else if (c == '+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  // Checked once every byte is in place, so that a character written as "%C3%A9" is seen whole.
  return utf8_with_replacement(bytes);
}

std::string query_value(const std::optional<std::string>& query, std::string_view name) {
  if (!query) return {};
  std::string_view rest = *query;
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    const std::size_t equals = piece.find('=');
    // The name is compared with the raw text, before any decoding. Only the first "=" splits:
    // "a=b=c" gives "b=c" for "a".
    if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
      return percent_decode(piece.substr(equals + 1));
    }
    if (amp == std::string_view::npos) return {};
    rest.remove_prefix(amp + 1);
  }
}

std::size_t parse_content_length(std::string_view value) {
  const std::uint64_t number = parse_declared_length(value);
  // Capped while still 64 bits wide, so the narrowing cast cannot lose anything.
  return number > kMaxBody ? kMaxBody : static_cast<std::size_t>(number);
}

std::uint64_t parse_declared_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as the product could wrap. With 1844674407370955161 read so far, a
    // digit 5 just reaches the maximum and passes; a 6 makes the limit 1844674407370955160, and
    // the result is 0.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return number;
}

Request parse_head(std::string_view head, std::span<const std::string> kept) {
  Request request;
  kept = kept.first(std::min(kept.size(), kMaxKeptHeaders));
  // Line by line over the raw bytes: CR, LF and ":" are ASCII, which no
  // broken UTF-8 sequence swallows, so each line is decoded on its own and
  // only while it is looked at.
  bool first = true;
  std::size_t start = 0;
  while (start <= head.size()) {
    const std::size_t lf = head.find('\n', start);
    std::string_view raw = head.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Without a final LF, next goes one past the size, which ends the loop after this line. An
    // empty head still gets one pass, as an empty request line.
    const std::size_t next = lf == std::string_view::npos ? head.size() + 1 : lf + 1;
    if (first) {
      first = false;
      parse_request_line(utf8_with_replacement(raw), request);
      start = next;
      continue;
    }
    start = next;
    const std::size_t colon = raw.find(':');
    // Also skips the empty line that closes the head.
    if (colon == std::string_view::npos) continue;
    // Names are compared in ASCII: a name that is not ASCII is never one the
    // server reads.
    const std::string name = ascii_lower(text::trim(utf8_with_replacement(raw.substr(0, colon))));
    // Decided before the value is decoded, so a skipped header costs only its name.
    const bool wanted =
        name == "authorization" || name == "content-length" || std::find(kept.begin(), kept.end(), name) != kept.end();
    if (!wanted) continue;
    std::string value = text::trim(utf8_with_replacement(raw.substr(colon + 1)));
    if (name == "authorization") {
      // The length test guards the index, the comparison and the substr(7). Any other form leaves
      // the bearer as it was.
      if (value.size() >= 7 && (value[0] == 'B' || value[0] == 'b') && value.compare(1, 6, "earer ") == 0) {
        request.bearer = text::trim(std::string_view(value).substr(7));
      }
    } else if (name == "content-length") {
      // Kept uncapped: the connection subtracts the body received from it to know how much was
      // left unread.
      request.content_length = parse_declared_length(value);
    }
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) continue;
    auto held = std::find_if(request.headers.begin(), request.headers.end(),
                             [&](const auto& header) { return header.first == name; });
    // One entry per name, so the list never outgrows the kept names however often a header is
    // repeated.
    if (held != request.headers.end()) {
      held->second = std::move(value);
    } else {
      request.headers.emplace_back(name, std::move(value));
    }
  }
  return request;
}

// The comparison is exact, so ask in lower case. The pointer holds only while `headers` is
// unchanged.
const std::string* Request::header(std::string_view name) const {
  for (const auto& [held, value] : headers) {
    if (held == name) return &value;
  }
  return nullptr;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 421:
      return "Misdirected Request";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

std::string serialize_head(const Response& response) {
  std::string out;
  out.reserve(200);
  out += "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  if (response.status != 304) {
    out += "\r\nContent-Type: " + response.content_type;
    // Counts `body` and `tail` together, which must match what the connection writes after this
    // head.
    out += "\r\nContent-Length: " + std::to_string(response.size());
  }
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.extra_headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

// Copies the tail into one text; the connection instead sends the head, body and pieces as
// separate buffers.
std::string serialize(const Response& response) { return serialize_head(response) + response.whole_body(); }

std::size_t Response::size() const {
  std::size_t total = body.size();
  for (const auto piece : tail) total += piece.size();
  return total;
}

std::string Response::whole_body() const {
  std::string out;
  out.reserve(size());
  out += body;
  for (const auto piece : tail) out += piece;
  return out;
}

}  // namespace korvel::http
