#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One request and its answer as HTTP/1.1 writes them: one request per
// connection, then close. Shared by the team server (phones on the office
// Wi-Fi) and by browser mode (this computer only).
namespace korvel::http {

inline constexpr std::size_t kReadChunk = 4096;
inline constexpr std::size_t kMaxHead = 65535;
// The request line, or one header the server reads, longer than this once
// decoded: the head is refused as one past kMaxHead is (no such text is ever
// kept, however many invalid bytes a head carries).
inline constexpr std::size_t kMaxLine = 8192;
inline constexpr std::size_t kMaxBody = 4194304;
inline constexpr int kIoTimeoutSeconds = 5;
// However slowly a client drips its bytes (each one resets the 5-second
// time-out), a connection never lasts longer than this, from the accept to
// the close: a stranger on the Wi-Fi cannot hold one for hours.
inline constexpr std::chrono::milliseconds kRequestDeadline{60000};
// Draining the unread bytes after an answer lasts at most this long, and
// never past the connection's deadline.
inline constexpr std::chrono::milliseconds kDrainLimit{1000};
// ... and reads at most this many bytes.
inline constexpr std::size_t kDrainBytes = 65536;
inline constexpr int kAcceptErrorPauseMs = 60;

struct Request {
  std::string method;                // case-sensitive
  std::string path;                  // percent-decoded, before the first "?"
  std::optional<std::string> query;  // raw text after the first "?"
  std::string bearer;                // from "Authorization: Bearer ...", empty when absent
  std::string peer;                  // the client's address (dotted IPv4), empty when unknown
  // As announced (0 when absent or not a number), not capped: the body read is
  // at most the limit the service chose from the head (kMaxBody by default;
  // browser mode's commands allow more).
  std::uint64_t content_length = 0;
  std::string body;
  // The headers the service asked for (Service::headers), name in ASCII lower
  // case, a later one replacing an earlier one; every other header is skipped
  // as it is parsed, so a head of thousands of short headers costs nothing
  // once read.
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of a kept header, null when absent.
  const std::string* header(std::string_view name) const;
};

// Names a service may ask to keep at most.
inline constexpr std::size_t kMaxKeptHeaders = 8;

struct Response {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
  // Sent after `body`, piece by piece, without being copied into the answer:
  // texts shared by every answer (the published snapshot) or bytes embedded in
  // the program. `keep` holds what the pieces point into; it stays empty for
  // bytes that live as long as the program.
  std::vector<std::string_view> tail;
  std::shared_ptr<const void> keep;
  // Sent after the four standard lines (an ETag, a Retry-After...).
  std::vector<std::pair<std::string, std::string>> extra_headers;
  // When set, the answer is written only once `defer` has called the function
  // it is given (from any thread, exactly once): a change is answered once the
  // state that carries it is on disk, without an I/O thread waiting for it.
  // The connection's deadline still runs meanwhile. Whoever holds the function
  // calls it, or drops it, before the server that gave it is destroyed.
  std::function<void(std::function<void()> resume)> defer;
  // With `defer`: run on the connection's strand once the held answer is
  // resumed, just before it is written, to lay in what was made meanwhile off
  // the I/O threads (a table compressed by the state writer). Cheap work
  // only; an exception answers 500.
  std::function<void(Response&)> complete;

  // `body` and `tail`, as many bytes as Content-Length announces.
  std::size_t size() const;
  // The whole body in one text (tests and in-process callers).
  std::string whole_body() const;
};

// Bytes with invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// "%hh" to bytes, "+" to space, other "%" kept; then UTF-8 with replacement.
std::string percent_decode(std::string_view text);

// The value of the first `name=value` piece of a raw query (pieces split at
// "&"), percent-decoded; empty when there is none.
std::string query_value(const std::optional<std::string>& query, std::string_view name);

// Parses a head (everything up to and including CR LF CR LF). Never fails:
// missing parts are left empty. Of the headers, only `authorization`,
// `content-length` and the names in `kept` (ASCII lower case, at most
// kMaxKeptHeaders of them) are kept.
Request parse_head(std::string_view head, std::span<const std::string> kept = {});

// Content-Length value: optional "+", digits only, overflow or anything else
// is 0; capped at kMaxBody.
std::size_t parse_content_length(std::string_view value);
// The same value without the cap.
std::uint64_t parse_declared_length(std::string_view value);

// Status line, the four headers (Content-Type, Content-Length, Cache-Control:
// no-store, Connection: close), any extra header, empty line, body. A 304
// has no body and names neither its type nor its length.
std::string serialize(const Response& response);
// The same without the body.
std::string serialize_head(const Response& response);
std::string_view reason_phrase(int status);

using Router = std::function<Response(const Request&)>;

// What a service decides once the head is read, before any byte of the body:
// the most body bytes it will read for this request, or an answer sent at
// once (a body too large, a missing credential) without reading the body.
struct HeadDecision {
  std::size_t max_body = kMaxBody;
  std::optional<Response> answer;
  // Held by the connection while the body is read and the request kept, and
  // let go of once the answer is built or the connection ends, whichever
  // comes first (a share of a budget of bodies in flight).
  std::shared_ptr<const void> keep;
};
using HeadCheck = std::function<HeadDecision(const Request&)>;

// A service: the head check (none: every body up to kMaxBody is read) and the
// router. An exception from either is answered 500 and never ends the process.
struct Service {
  HeadCheck on_head;
  Router route;
  // Header names the service reads besides `authorization` and
  // `content-length`, in ASCII lower case.
  std::vector<std::string> headers = {};
};

}  // namespace korvel::http
