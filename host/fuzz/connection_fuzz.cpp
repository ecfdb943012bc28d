// Fuzz target: the connection state machine (head, body, a held answer,
// writing, draining) with its timers on a clock that only the input moves.
// Up to four connections, each on one end of a local socket pair whose other
// end the input drives: bytes sent in pieces of any size, virtual time moved
// on by up to a minute at a time, the answer read a little or never, the
// sending side shut, the socket closed, a held answer released or dropped.
//
// Checked after every step: a connection whose deadline has passed is closed
// (its peer sees the socket hung up) and no longer counted. Checked at the
// end: once every deadline has passed and the held answers are dropped, no
// connection object, handler or place in the counts is left.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "http/connection.h"

namespace {

using namespace std::chrono_literals;
using korvel::http::Response;

// Time as the input sets it; nothing here ever reads the real clock.
struct VirtualClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<VirtualClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point(current); }
  static inline duration current{};
};

// The reactor never sleeps for a virtual wait: each poll looks at the timers
// against the virtual clock, and those due fire.
struct NoRealWait {
  static VirtualClock::duration to_wait_duration(const VirtualClock::duration&) { return {}; }
  static VirtualClock::duration to_wait_duration(const VirtualClock::time_point&) { return {}; }
};

using VirtualTimer = asio::basic_waitable_timer<VirtualClock, NoRealWait>;
using Connection = korvel::http::detail::Connection<VirtualTimer>;

constexpr std::size_t kMaxConnections = 4;
constexpr auto kDeadline = std::chrono::milliseconds(60000);

// A large answer, written from bytes that live as long as the program.
const std::string& large_body() {
  static const std::string body(1 << 20, 'x');
  return body;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "connection_fuzz: %s\n", what);
  std::abort();
}

// Answers held by the service, released or dropped by the input.
std::deque<std::function<void()>> held_answers;

korvel::http::Service fuzz_service() {
  korvel::http::Service service;
  service.on_head = [](const korvel::http::Request& request) {
    korvel::http::HeadDecision decision;
    if (request.path == "/refuse") {
      decision.answer.emplace();
      decision.answer->status = 413;
    }
    if (request.path == "/throw-head") throw std::runtime_error("head");
    if (request.path == "/small") decision.max_body = 16;
    return decision;
  };
  service.route = [](const korvel::http::Request& request) {
    Response response;
    if (request.path == "/throw") throw std::runtime_error("route");
    if (request.path == "/large" || request.path == "/held-large") response.tail = {large_body()};
    if (request.path.rfind("/held", 0) == 0) {
      response.defer = [](std::function<void()> resume) { held_answers.push_back(std::move(resume)); };
    }
    response.body = request.body;
    return response;
  };
  service.headers = {"x-kept"};
  return service;
}

struct Peer {
  int fd = -1;  // the input's end; -1 once it closed it
  VirtualClock::time_point opened;
  std::weak_ptr<Connection> connection;
};

// The server's end of a pair is closed when the input's end is hung up.
bool hung_up(int fd) {
  pollfd watched{fd, 0, 0};
  return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
}

void run_ready(asio::io_context& io) {
  // A handler's completion can make the next one ready (a timer posts to
  // the strand): poll until a round runs nothing.
  for (int round = 0; round < 1000; ++round) {
    if (io.stopped()) io.restart();
    if (io.poll() == 0) return;
  }
  fail("the connections never settle");
}

void check_deadlines(const std::vector<Peer>& peers, const korvel::http::detail::Shared& shared) {
  std::size_t within = 0;
  for (const Peer& peer : peers) {
    const bool past = VirtualClock::now() >= peer.opened + kDeadline;
    if (!past) ++within;
    if (past && peer.fd >= 0 && !hung_up(peer.fd)) fail("a connection is open past its deadline");
  }
  if (shared.counter.open() > within) fail("a connection past its deadline still holds its place");
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view bytes(std::size_t count) {
    count = std::min(count, size_ - at_);
    const std::string_view taken(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VirtualClock::current = std::chrono::seconds(1000);
  held_answers.clear();
  korvel::http::ServerOptions options;
  options.deadline = kDeadline;
  options.max_per_address = 2;
  korvel::http::detail::Shared shared(fuzz_service(), options);
  std::vector<Peer> peers;
  {
    asio::io_context io(1);
    Input input(data, size);
    while (!input.empty()) {
      const std::uint8_t op = input.byte();
      Peer* peer = peers.empty() ? nullptr : &peers[input.byte() % peers.size()];
      switch (op % 8) {
        case 0: {  // a new connection, from one of three addresses
          if (peers.size() >= kMaxConnections) break;
          int pair[2];
          if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) fail("socketpair");
          // Small buffers: a peer that does not read stops the writing soon.
          const int small = 4096;
          ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
          ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
          const std::string address = "10.0.0." + std::to_string(op / 8 % 3);
          if (!shared.counter.admit(address)) {
            ::close(pair[0]);
            ::close(pair[1]);
            break;
          }
          korvel::http::detail::Admission admission(shared.counter, address);
          auto strand = asio::make_strand(io);
          asio::ip::tcp::socket socket(strand);
          socket.assign(asio::ip::tcp::v4(), pair[0]);
          auto connection = std::make_shared<Connection>(shared, std::move(socket), std::move(admission));
          asio::dispatch(strand, [connection] { connection->start(); });
          peers.push_back(Peer{pair[1], VirtualClock::now(), connection});
          break;
        }
        case 1:  // bytes from the peer, up to 256 at a time
          if (peer && peer->fd >= 0) {
            const std::string_view piece = input.bytes(1 + input.byte());
            (void)::send(peer->fd, piece.data(), piece.size(), MSG_NOSIGNAL);
          }
          break;
        case 2: {  // time goes on, up to about 65 s
          const unsigned ms = input.byte() | (input.byte() << 8);
          VirtualClock::current += std::chrono::milliseconds(ms);
          break;
        }
        case 3:  // the peer reads a little of its answer
          if (peer && peer->fd >= 0) {
            std::array<char, 2048> sink;
            for (int i = 0, reads = 1 + input.byte() % 8; i < reads; ++i) {
              if (::recv(peer->fd, sink.data(), sink.size(), 0) <= 0) break;
            }
          }
          break;
        case 4:  // the peer stops sending
          if (peer && peer->fd >= 0) ::shutdown(peer->fd, SHUT_WR);
          break;
        case 5:  // the peer goes away
          if (peer && peer->fd >= 0) ::close(std::exchange(peer->fd, -1));
          break;
        case 6:  // the service gives a held answer
          if (!held_answers.empty()) {
            auto resume = std::move(held_answers.front());
            held_answers.pop_front();
            resume();
          }
          break;
        case 7:  // the service drops a held answer without giving it
          if (!held_answers.empty()) held_answers.pop_front();
          break;
      }
      run_ready(io);
      check_deadlines(peers, shared);
    }
    // Silence from everyone: past every deadline, everything is closed.
    for (int step = 0; step < 70; ++step) {
      VirtualClock::current += 1s;
      run_ready(io);
      check_deadlines(peers, shared);
    }
    if (shared.counter.open() != 0) fail("a connection still holds its place");
    held_answers.clear();
    run_ready(io);
    for (const Peer& peer : peers) {
      if (!peer.connection.expired()) fail("a connection outlives its end");
    }
  }
  for (const Peer& peer : peers) {
    if (peer.fd >= 0) ::close(peer.fd);
  }
  return 0;
}
