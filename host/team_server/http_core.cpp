/*
 * Runs a small HTTP/1.1 server directly on POSIX sockets. A listener from open_listener is handed
 * to accept_loop, which counts each client in a shared ConnectionCounter and gives it a detached
 * thread running serve_connection. That thread reads and parses the head, lets the service's head
 * check answer at once or set a body limit, reads the rest of the body, calls the router, then
 * sends the answer, drains the socket and closes it. One deadline, fixed when the connection
 * starts, covers all these steps, and the socket time-outs are shortened as it comes near.
 */
#include "team_server/http_core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "team_server/text.h"

namespace korvel::http {

namespace {

// Touches A to Z only, whatever the locale, and leaves the bytes of multi-byte characters as they
// are. parse_head uses the result as the key of the header map, so lookups there must use
// lower-case names.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Returns -1 for anything but a hex digit; percent_decode relies on the sign to tell a real escape
// from a plain "%".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The three bytes are U+FFFD in UTF-8. One bad byte can thus become three, so repaired text may be
// longer than its input.
void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

// The lead byte fixes the expected length and the range allowed for the second byte; the following
// bytes are then checked one at a time. Valid input comes out unchanged.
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
    // These bounds apply to the second byte only. Raising low after E0 or F0 rejects overlong
    // forms, lowering high after ED rejects surrogates, and lowering it after F4 rejects code
    // points above U+10FFFF.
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
      // Reached for a continuation byte with no lead (80 to BF) and for C0, C1 and F5 to FF, which
      // can start no valid sequence.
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
    // k counts the bytes accepted so far and is at least 1, so the loop always advances. For E2 82
    // 41, the 41 fails at k = 2: one replacement is written, i moves by 2, and 41 is then read as
    // "A".
    i += k;
  }
  return out;
}

// Bytes are collected first and repaired only at the end, because one character may span several
// escapes: "%C3%A9" must become C3 A9 before it can be read as a single letter.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text. A "%" too close to the end, as in "%4", falls through
    // to the last branch and is kept as it is.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      bytes.push_back(c);
    } else if (c == '+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_with_replacement(bytes);
}

std::size_t parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, so the number never wraps. With number at
    // 1844674407370955161, a digit of 5 still fits in 64 bits, while a 6 makes the right-hand side
    // 1844674407370955160 and the result 0.
    if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  // A larger length is lowered, not refused: 5000000 becomes 4194304, so code that compares
  // content_length with a limit sees the lowered figure.
  return number > kMaxBody ? kMaxBody : static_cast<std::size_t>(number);
}

Request parse_head(std::string_view head) {
  Request request;
  // Repairing the text before splitting it matters below: the request line is walked by lead byte,
  // which needs well-formed UTF-8.
  const std::string text = utf8_with_replacement(head);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The "<=" lets a text ending in LF yield a final empty line, and an empty head yield one empty
  // line. Such lines have no colon, so the header loop passes over them.
  while (start <= text.size()) {
    std::size_t lf = text.find('\n', start);
    std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  if (lines.empty()) return request;

  // Request line: method, then target, separated by white space.
  {
    const std::string& first = lines.front();
    std::vector<std::string> tokens;
    std::size_t i = 0;
    // Stops after two tokens, so the protocol version is neither kept nor checked.
    while (i < first.size() && tokens.size() < 2) {
      while (i < first.size() && team::white_space_at(first, i) > 0) i += team::white_space_at(first, i);
      std::size_t begin = i;
      while (i < first.size() && team::white_space_at(first, i) == 0) {
        const auto lead = static_cast<unsigned char>(first[i]);
        // Moves by whole characters, taking the width from the lead byte, so the white-space test
        // is never made in the middle of a multi-byte character.
        i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      }
      i = std::min(i, first.size());
      if (i > begin) tokens.push_back(first.substr(begin, i - begin));
    }
    if (!tokens.empty()) request.method = tokens[0];
    std::string target = tokens.size() > 1 ? tokens[1] : std::string();
    // The target is cut before it is decoded, so an escaped question mark stays in the path:
    // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1". Without a "?", the query stays
    // unset, which differs from an empty one.
    std::size_t question = target.find('?');
    std::string raw_path = target.substr(0, question);
    if (question != std::string::npos) request.query = target.substr(question + 1);
    request.path = percent_decode(raw_path);
  }

  for (std::size_t k = 1; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = ascii_lower(team::trim(std::string_view(line).substr(0, colon)));
    std::string value = team::trim(std::string_view(line).substr(colon + 1));
    if (name == "authorization") {
      // Only the first letter may be in either case: "bearer abc" gives the token "abc", while
      // "BEARER abc" leaves the bearer as it was. The token starts at index 7, just after the
      // space.
      if (value.size() >= 7 && (value[0] == 'B' || value[0] == 'b') && value.compare(1, 6, "earer ") == 0) {
        request.bearer = team::trim(std::string_view(value).substr(7));
      }
    } else if (name == "content-length") {
      request.content_length = parse_content_length(value);
    }
    request.headers[name] = value;
  }
  return request;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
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
    case 429:
      return "Too Many Requests";
    default:
      return "Internal Server Error";
  }
}

// Content-Length is taken from the body as it stands, so the body must not change between this
// call and the sending.
std::string serialize_head(const Response& response) {
  std::string out;
  out.reserve(200);
  out += "HTTP/1.1 " + std::to_string(response.status) + " ";
  out += reason_phrase(response.status);
  out += "\r\nContent-Type: " + response.content_type;
  out += "\r\nContent-Length: " + std::to_string(response.body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.extra_headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

std::string serialize(const Response& response) { return serialize_head(response) + response.body; }

namespace {

// recv() that gives up at `until`: the socket's read time-out is the shorter
// of the usual 5 seconds and what is left before the deadline.
ssize_t recv_until(int fd, char* buffer, std::size_t size, std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
  // A passed deadline returns 0, just as an orderly close by the peer does, so callers end their
  // loops the same way for both.
  if (left.count() <= 0) return 0;
  // With more than 5 seconds left the time-out already on the socket stays in force, so
  // read_head_part must have set it first. With 2.5 seconds left, it becomes 2 s and 500000 µs.
  if (left < std::chrono::seconds(kIoTimeoutSeconds)) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(left.count() / 1000000);
    timeout.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
    if (timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  return ::recv(fd, buffer, size, 0);
}

}  // namespace

namespace {

// Reads up to the end of the head and parses it; the bytes read past the head
// are left in the body. nullopt: close without an answer.
std::optional<Request> read_head_part(int fd, std::chrono::steady_clock::time_point until) {
  // Both time-outs are set here, before the first read, for the whole connection; later code only
  // ever shortens them.
  timeval timeout{};
  timeout.tv_sec = kIoTimeoutSeconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  std::string buffer;
  char chunk[kReadChunk];
  std::size_t head_end = std::string::npos;
  // Size of the buffer at the last search. The end marker may be split between two reads, for
  // instance CR LF CR in one and LF in the next, hence the step back of three bytes.
  std::size_t searched = 0;
  while (true) {
    ssize_t got = recv_until(fd, chunk, sizeof chunk, until);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
    // Only the new bytes (and the three before them) can complete the marker.
    head_end = buffer.find("\r\n\r\n", searched >= 3 ? searched - 3 : 0);
    searched = buffer.size();
    if (head_end != std::string::npos) break;
    // Tested only while the marker is missing, so a head completed by the very read that crosses
    // the limit is still accepted.
    if (buffer.size() > kMaxHead) return std::nullopt;
  }
  const std::size_t head_size = head_end + 4;
  Request request = parse_head(std::string_view(buffer).substr(0, head_size));
  // These bytes were already taken from the socket and cannot be read again; read_body_part counts
  // them towards the body.
  request.body = buffer.substr(head_size);
  return request;
}

// Reads the rest of the body, at most `limit` bytes in all.
void read_body_part(int fd, Request& request, std::size_t limit, std::chrono::steady_clock::time_point until) {
  // The smaller of the announced length and the limit. A request without Content-Length has 0
  // here, so nothing more is read and any bytes that came with the head are dropped at the end.
  const std::size_t wanted = std::min(request.content_length, limit);
  char chunk[kReadChunk];
  while (request.body.size() < wanted) {
    std::size_t want = std::min(kReadChunk, wanted - request.body.size());
    ssize_t got = recv_until(fd, chunk, want, until);
    if (got < 0 && errno == EINTR) continue;
    // A close, an error or a time-out keeps what has arrived, so a handler may get a body shorter
    // than content_length.
    if (got <= 0) break;
    request.body.append(chunk, static_cast<std::size_t>(got));
  }
  if (request.body.size() > wanted) request.body.resize(wanted);
}

}  // namespace

std::optional<Request> read_request(int fd, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  auto request = read_head_part(fd, until);
  if (request) read_body_part(fd, *request, kMaxBody, until);
  return request;
}

namespace {

// Returns true only when every byte has been handed to the kernel. A false result makes
// serve_connection skip the drain and close at once.
bool send_response(int fd, const Response& response, std::chrono::steady_clock::time_point until) {
  std::string head = serialize_head(response);
  // Head and body leave in one call, without copying a large body.
  iovec parts[2] = {{head.data(), head.size()}, {const_cast<char*>(response.body.data()), response.body.size()}};
  std::size_t total = head.size() + response.body.size();
  std::size_t sent = 0;
  while (sent < total) {
    // A reader that takes its time gets the usual 5 seconds per write, but
    // not past the connection's deadline.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (left < std::chrono::seconds(kIoTimeoutSeconds)) {
      timeval timeout{};
      timeout.tv_sec = static_cast<time_t>(left.count() / 1000000);
      timeout.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
      if (timeout.tv_sec == 0 && timeout.tv_usec == 0) timeout.tv_usec = 1;
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    }
    msghdr message{};
    iovec rest[2];
    int count = 0;
    // A write may stop anywhere, so the parts are rebuilt from sent each time. With a head of 150
    // bytes, a body of 1000 and 400 sent, the next write starts at body offset 250 and has 750
    // bytes left.
    if (sent < head.size()) {
      rest[count++] = {head.data() + sent, head.size() - sent};
      rest[count++] = parts[1];
    } else {
      rest[count++] = {const_cast<char*>(response.body.data()) + (sent - head.size()), total - sent};
    }
    message.msg_iov = rest;
    message.msg_iovlen = static_cast<std::size_t>(count);
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it, SIGPIPE would
    // by default end the whole process.
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads and drops what the peer still sends (a body beyond the cap, bytes
// after the request) for a short while, so that closing does not reset the
// connection before the peer has read the answer. However slowly the peer
// drips, this ends within kDrainLimit and never past the deadline.
void drain_before_close(int fd, std::chrono::steady_clock::time_point until) {
  until = std::min(until, std::chrono::steady_clock::now() + kDrainLimit);
  char sink[kReadChunk];
  while (true) {
    ssize_t got = recv_until(fd, sink, sizeof sink, until);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
}

Response internal_error() {
  Response response;
  response.status = 500;
  response.body = "Internal Server Error";
  return response;
}

}  // namespace

void serve_connection(int fd, const Router& router) { serve_connection(fd, Service{nullptr, router}); }

// Owns fd and closes it on every path. Exceptions are all caught here, which matters because one
// leaving a detached thread would end the process, and because accept_loop releases the
// connection's count only after this returns.
void serve_connection(int fd, const Service& service) {
  const auto until = std::chrono::steady_clock::now() + kRequestDeadline;
  std::optional<Response> response;
  try {
    if (auto request = read_head_part(fd, until)) {
      // Must be set before the head check, which may decide by client address.
      request->peer = peer_address(fd);
      HeadDecision decision = service.on_head ? service.on_head(*request) : HeadDecision{};
      if (decision.answer) {
        response = std::move(decision.answer);
      } else {
        read_body_part(fd, *request, decision.max_body, until);
        response = service.route(*request);
      }
    }
  } catch (...) {
    // Out of memory, or a fault in a handler: this connection ends, the
    // server goes on.
    try {
      // Building this answer needs memory too, so it has its own handler; if it fails, the
      // connection closes without an answer.
      response = internal_error();
    } catch (...) {
      response.reset();
    }
  }
  try {
    // Closing only the sending side first tells the peer that the answer is complete while its
    // remaining bytes can still be read.
    if (response && send_response(fd, *response, until)) {
      ::shutdown(fd, SHUT_WR);
      drain_before_close(fd, until);
    }
  } catch (...) {
    // No memory left for the head: the connection is closed unanswered.
  }
  ::close(fd);
}

// A refusal leaves both counts unchanged, so release must be called once for each true result and
// never after a false one. Clients whose address could not be read share the empty string as their
// key, and so share one per-address cap.
bool ConnectionCounter::admit(const std::string& address) {
  std::lock_guard guard(lock_);
  if (total_ >= total_cap_) return false;
  auto [slot, fresh] = per_address_.try_emplace(address, 0);
  if (slot->second >= per_address_cap_) return false;
  ++slot->second;
  ++total_;
  return true;
}

void ConnectionCounter::release(const std::string& address) {
  std::lock_guard guard(lock_);
  auto slot = per_address_.find(address);
  if (slot == per_address_.end()) return;
  // Dropping the entry at zero keeps the map limited to addresses with open connections.
  if (--slot->second == 0) per_address_.erase(slot);
  --total_;
}

std::size_t ConnectionCounter::open() const {
  std::lock_guard guard(lock_);
  return total_;
}

std::string peer_address(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0 || address.sin_family != AF_INET) {
    return {};
  }
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::pair{ListenError::Bind, std::string(std::strerror(errno))};
  // A port left in TIME_WAIT by a previous run can be taken again; a port
  // another process listens on still cannot.
  int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    return std::pair{ListenError::Bind, std::string("adresse IPv4 invalide")};
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    // The text is taken before the socket is closed, since close may itself change errno.
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::Bind, error};
  }
  // Asking the socket for its address gives the real port even when port is 0, in which case the
  // system picks a free one.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::LocalAddress, error};
  }
  // accept_loop depends on this: a blocking accept would keep it from looking at its running flag
  // until the next client came.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::NonBlocking, error};
  }
  return Listener{fd, ntohs(bound.sin_port)};
}

void accept_loop(int listener_fd, const std::atomic<bool>& running, Router router) {
  accept_loop(listener_fd, running, Service{nullptr, std::move(router)});
}

void accept_loop(int listener_fd, const std::atomic<bool>& running, Service service) {
  // The connection threads are detached and may outlive this function, so each one shares
  // ownership of the service and the counter. Whatever the handlers refer to must stay alive as
  // long too.
  auto shared_service = std::make_shared<Service>(std::move(service));
  auto counter = std::make_shared<ConnectionCounter>();
  while (running.load()) {
    int client = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      std::string address = peer_address(client);
      if (!counter->admit(address)) {
        ::close(client);
        continue;
      }
      // Accepted sockets may inherit O_NONBLOCK on some systems: the
      // connection itself uses blocking reads with time-outs.
      int flags = ::fcntl(client, F_GETFL, 0);
      if (flags >= 0) ::fcntl(client, F_SETFL, flags & ~O_NONBLOCK);
      try {
        // The socket is closed by serve_connection before the count is released, so the count
        // never falls while the connection is still open.
        std::thread([client, shared_service, counter, address] {
          serve_connection(client, *shared_service);
          counter->release(address);
        }).detach();
      } catch (...) {
        // No thread (or no memory) for it now: this connection is closed,
        // the server keeps accepting.
        ::close(client);
        // The thread never started, so closing the socket and giving back the count fall to this
        // side.
        counter->release(address);
      }
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Nothing pending: wait at most one polling period (the running flag is
      // looked at again after it), waking early when a connection arrives.
      pollfd waiting{listener_fd, POLLIN, 0};
      ::poll(&waiting, 1, kAcceptPollMs);
    } else if (errno != EINTR) {
      // Errors such as running out of file descriptors can last; the pause keeps the loop from
      // spinning at full speed. An interrupted call is simply tried again.
      std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptErrorPauseMs));
    }
  }
  ::close(listener_fd);
}

}  // namespace korvel::http
