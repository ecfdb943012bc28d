#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// The HTTP/1.1 core written directly on sockets: one request per connection,
// then close. Shared by the team server (phones on the office Wi-Fi) and by
// browser mode (this computer only).
namespace korvel::http {

inline constexpr std::size_t kReadChunk = 4096;
inline constexpr std::size_t kMaxHead = 65535;
inline constexpr std::size_t kMaxBody = 4194304;
inline constexpr int kIoTimeoutSeconds = 5;
// However slowly a client drips its bytes (each one resets the 5-second read
// time-out), reading one request never takes longer than this: a stranger on
// the Wi-Fi cannot hold a connection thread for hours.
inline constexpr std::chrono::milliseconds kRequestDeadline{60000};
// Draining the unread bytes after an answer lasts at most this long, and
// never past the connection's deadline.
inline constexpr std::chrono::milliseconds kDrainLimit{1000};
// Open connections at most, in total and from one client address; a
// connection past either cap is closed at once, without an answer.
inline constexpr std::size_t kMaxConnections = 2048;
inline constexpr std::size_t kMaxConnectionsPerAddress = 64;
inline constexpr int kAcceptPollMs = 30;
inline constexpr int kAcceptErrorPauseMs = 60;

struct Request {
  std::string method;                // case-sensitive
  std::string path;                  // percent-decoded, before the first "?"
  std::optional<std::string> query;  // raw text after the first "?"
  std::string bearer;                // from "Authorization: Bearer ...", empty when absent
  std::string peer;                  // the client's address (dotted IPv4), empty when unknown
  std::size_t content_length = 0;
  std::string body;
  // Every header, name in ASCII lower case, later ones replacing earlier ones.
  std::map<std::string, std::string> headers;
};

struct Response {
  int status = 200;
  std::string content_type = "text/plain";
  std::string body;
  // Sent after the four standard lines; the team server never adds any.
  std::vector<std::pair<std::string, std::string>> extra_headers;
};

// Bytes with invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

// "%hh" to bytes, "+" to space, other "%" kept; then UTF-8 with replacement.
std::string percent_decode(std::string_view text);

// Parses a head (everything up to and including CR LF CR LF). Never fails:
// missing parts are left empty.
Request parse_head(std::string_view head);

// Content-Length value: optional "+", digits only, overflow or anything else
// is 0; capped at kMaxBody.
std::size_t parse_content_length(std::string_view value);

// Status line, the four headers (Content-Type, Content-Length, Cache-Control:
// no-store, Connection: close), any extra header, empty line, body.
std::string serialize(const Response& response);
// The same without the body.
std::string serialize_head(const Response& response);
std::string_view reason_phrase(int status);

// Reads one request from a connected socket with the time-outs and limits.
// nullopt: the connection must be closed without any answer.
// The whole request must arrive within `deadline`: an unfinished head then ends
// the connection without an answer, an unfinished body is kept as received.
std::optional<Request> read_request(int fd, std::chrono::milliseconds deadline = kRequestDeadline);

using Router = std::function<Response(const Request&)>;

// The open connections of one server, in total and per client address.
class ConnectionCounter {
 public:
  ConnectionCounter(std::size_t total = kMaxConnections, std::size_t per_address = kMaxConnectionsPerAddress)
      : total_cap_(total), per_address_cap_(per_address) {}
  // Counts a new connection unless a cap is reached (false: refuse it).
  bool admit(const std::string& address);
  void release(const std::string& address);
  std::size_t open() const;

 private:
  std::size_t total_cap_, per_address_cap_;
  mutable std::mutex lock_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_address_;
};

// The peer's dotted IPv4 address, empty when it cannot be read.
std::string peer_address(int fd);

// What a service decides once the head is read, before any byte of the body:
// the most body bytes it will read for this request, or an answer sent at
// once (a body too large, a missing credential) without reading the body.
struct HeadDecision {
  std::size_t max_body = kMaxBody;
  std::optional<Response> answer;
};
using HeadCheck = std::function<HeadDecision(const Request&)>;

// A service: the head check (none: every body up to kMaxBody is read) and the
// router. An exception from either ends the connection with a 500 answer when
// one can still be written; it never ends the process.
struct Service {
  HeadCheck on_head;
  Router route;
};

// Serves exactly one request on the socket, then closes it. A head that never
// ends or grows past the limit gets no answer.
void serve_connection(int fd, const Router& router);
void serve_connection(int fd, const Service& service);

// Opens a non-blocking IPv4 listener (SO_REUSEADDR, so a port left in
// TIME_WAIT can be taken again; one another socket listens on cannot). On failure returns the system's
// description of the error and which step failed.
enum class ListenError { Bind, LocalAddress, NonBlocking };
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port);

// Accepts connections while `running` is true, one thread per connection.
// When none is pending it waits at most 30 ms (woken early by a new
// connection) before looking at the flag again. Closes the listener when the
// flag turns false.
void accept_loop(int listener_fd, const std::atomic<bool>& running, Router router);
void accept_loop(int listener_fd, const std::atomic<bool>& running, Service service);

}  // namespace korvel::http
