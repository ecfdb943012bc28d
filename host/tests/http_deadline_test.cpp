// The event-driven core on real sockets: one absolute deadline per connection
// whatever the client drips or fails to read, failures of handlers, threads
// and accepts that never end the process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app.h"
#include "http/listener.h"
#include "http/server.h"
#include "shell/browser_mode.h"
#include "test_support.h"

namespace korvel::http {
namespace {

using namespace std::chrono_literals;
using korvel::testing::raw_exchange;
using korvel::testing::silent_client;

using korvel::testing::read_to_end;

int connect_to(std::uint16_t port) { return korvel::testing::connect_from("127.0.0.1", port); }

// Echoes the body it received; "/boom" throws as a handler out of memory
// would, "/big" answers 32 MB (more than the socket buffers hold).
Service echo_service() {
  return Service{nullptr, [](const Request& request) {
                   if (request.path == "/boom") throw std::bad_alloc();
                   Response response;
                   response.body = request.path == "/big" ? std::string(32 << 20, 'b') : request.body;
                   return response;
                 }};
}

struct Running {
  explicit Running(ServerOptions options = {}, Service service = echo_service())
      : server(std::move(service), std::move(options)) {
    auto opened = open_listener("127.0.0.1", 0);
    auto* listener = std::get_if<Listener>(&opened);
    if (!listener) return;
    port = listener->port;
    error = server.start(*listener);
  }
  Server server;
  std::uint16_t port = 0;
  std::optional<std::string> error;
};

// Sends `prefix`, then one byte of `drip` every `pause` until the server
// closes; returns how long that took and what came back.
std::pair<std::chrono::steady_clock::duration, std::string> drip_until_closed(std::uint16_t port,
                                                                              const std::string& prefix,
                                                                              std::chrono::milliseconds pause) {
  int fd = connect_to(port);
  const auto begin = std::chrono::steady_clock::now();
  (void)::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
  std::string answer;
  while (std::chrono::steady_clock::now() - begin < 20s) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(pause.count())) == 1) {
      char buffer[4096];
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (::send(fd, "x", 1, MSG_NOSIGNAL) < 0) break;
  }
  ::close(fd);
  return {std::chrono::steady_clock::now() - begin, answer};
}

TEST(HttpDeadline, HeadDrippedForeverEndsWithoutAnswer) {
  ServerOptions options;
  options.deadline = 300ms;
  Running running(options);
  ASSERT_FALSE(running.error);
  auto [took, answer] = drip_until_closed(running.port, "GET / HTTP/1.1\r\n", 20ms);
  EXPECT_EQ(answer, "");
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
}

TEST(HttpDeadline, BodyDrippedPastTheDeadlineEndsWithoutAnswer) {
  ServerOptions options;
  options.deadline = 300ms;
  Running running(options);
  auto [took, answer] = drip_until_closed(running.port, "POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n{", 20ms);
  EXPECT_EQ(answer, "");
  EXPECT_LT(took, 3s);
}

TEST(HttpDeadline, AnIdleBodyIsProcessedAsReceived) {
  ServerOptions options;
  options.idle = 200ms;
  Running running(options);
  int fd = connect_to(running.port);
  const std::string raw = "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nabcde";
  ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  const std::string answer = read_to_end(fd);
  ::close(fd);
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\nabcde");
}

TEST(HttpDeadline, ARequestSplitAnyhowIsReadWhole) {
  Running running;
  const std::string raw = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde";
  int fd = connect_to(running.port);
  for (char c : raw) {
    ASSERT_EQ(::send(fd, &c, 1, MSG_NOSIGNAL), 1);
    std::this_thread::sleep_for(1ms);
  }
  const std::string answer = read_to_end(fd);
  ::close(fd);
  EXPECT_EQ(answer.substr(answer.size() - 9), "\r\n\r\nabcde");
}

TEST(HttpDeadline, AReaderThatNeverReadsIsCutAtTheDeadline) {
  ServerOptions options;
  options.deadline = 500ms;
  options.idle = 30s;
  Running running(options);
  int fd = connect_to(running.port);
  const std::string raw = "GET /big HTTP/1.1\r\n\r\n";
  ASSERT_EQ(::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(running.server.open_connections(), 1u);
  // The 32 MB answer fills the socket buffers and waits for the reader, but
  // only until the deadline.
  const auto begin = std::chrono::steady_clock::now();
  while (running.server.open_connections() > 0 && std::chrono::steady_clock::now() - begin < 8s) {
    std::this_thread::sleep_for(20ms);
  }
  // Only the deadline can have ended it: the idle time-out is 30 s.
  EXPECT_EQ(running.server.open_connections(), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s);
  ::close(fd);
}

// Whatever state the connection is in when its peer stops reading (the
// idle time-out fired during the body, the head refused, a whole request),
// the deadline ends it.
TEST(HttpDeadline, PeersThatNeverReadAreCutInEveryState) {
  struct Case {
    const char* name;
    std::string raw;
  };
  const std::vector<Case> cases = {
      {"a whole request", "GET /big HTTP/1.1\r\n\r\n"},
      {"an announced body that never comes", "GET /big HTTP/1.1\r\nContent-Length: 1\r\n\r\n"},
      {"half a body", "POST /big HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcde"},
      {"a body refused from its head", "POST /refused HTTP/1.1\r\nContent-Length: 20\r\n\r\n"},
      {"a head never ended", "GET /big HTTP/1.1\r\nX: y"},
  };
  ServerOptions options;
  options.deadline = 600ms;
  options.idle = 100ms;
  options.drain = 10s;  // only the deadline may end a drain here
  std::atomic<int> admitted{0};
  options.on_admit = [&](const std::string&) { ++admitted; };
  Service service = echo_service();
  service.on_head = [](const Request& request) {
    HeadDecision decision;
    if (request.path == "/refused") {
      Response big;
      big.body = std::string(32 << 20, 'r');
      decision.answer = std::move(big);
    }
    return decision;
  };
  Running running(options, service);
  ASSERT_FALSE(running.error);
  for (const auto& silent : cases) {
    SCOPED_TRACE(silent.name);
    std::vector<korvel::testing::Socket> clients;
    const int before = admitted.load();
    for (int i = 0; i < 3; ++i) clients.push_back(silent_client(running.port, silent.raw));
    const auto begin = std::chrono::steady_clock::now();
    while (admitted.load() < before + 3 && std::chrono::steady_clock::now() - begin < 2s) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(admitted.load(), before + 3);
    while (running.server.open_connections() > 0 && std::chrono::steady_clock::now() - begin < 2s) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(running.server.open_connections(), 0u);
    for (auto fd : clients) ::close(static_cast<int>(fd));
  }
}

// An answer the service holds back (waiting for the disk) is still bound by
// the deadline, and written once the service lets it go.
TEST(HttpDeadline, AHeldAnswerWaitsForItsServiceAndNoLonger) {
  std::mutex lock;
  std::vector<std::function<void()>> held;
  Service service{nullptr, [&](const Request& request) {
                    Response response;
                    response.body = "tenu";
                    if (request.path == "/held") {
                      response.defer = [&](std::function<void()> resume) {
                        std::lock_guard guard(lock);
                        held.push_back(std::move(resume));
                      };
                    }
                    return response;
                  }};
  ServerOptions options;
  options.deadline = 500ms;
  Running running(options, service);
  // Let go after a while: the answer arrives whole.
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    std::lock_guard guard(lock);
    for (auto& resume : held) resume();
    held.clear();
  });
  const std::string answer = raw_exchange(running.port, "GET /held HTTP/1.1\r\n\r\n");
  later.join();
  EXPECT_EQ(answer.substr(answer.size() - 8), "\r\n\r\ntenu");
  // Never let go: the deadline closes the connection without an answer.
  EXPECT_EQ(raw_exchange(running.port, "GET /held HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(running.server.open_connections(), 0u);
  // Let go after the close: nothing is written, nothing breaks.
  std::lock_guard guard(lock);
  for (auto& resume : held) resume();
  held.clear();
}

// A held answer is completed when it is resumed, on the connection's
// strand: what was made meanwhile goes out; a completion that fails is 500.
TEST(HttpDeadline, AHeldAnswerIsCompletedWhenResumed) {
  static const std::string made_later = "fait plus tard";
  Service service{nullptr, [](const Request& request) {
                    Response response;
                    response.body = "tenu ";
                    response.defer = [](std::function<void()> resume) { resume(); };
                    response.complete = [fails = request.path == "/rate"](Response& answer) {
                      if (fails) throw std::runtime_error("rien");
                      answer.tail = {made_later};
                    };
                    return response;
                  }};
  Running running({}, service);
  const std::string done = raw_exchange(running.port, "GET /fait HTTP/1.1\r\n\r\n");
  EXPECT_EQ(done.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(done.substr(done.size() - 19), "tenu fait plus tard");
  const std::string failed = raw_exchange(running.port, "GET /rate HTTP/1.1\r\n\r\n");
  EXPECT_EQ(failed.substr(0, 12), "HTTP/1.1 500");
  EXPECT_EQ(failed.find("tenu"), std::string::npos);
}

TEST(HttpFailures, AnExceptionOnTheAcceptPathNeverStopsTheServer) {
  ServerOptions options;
  std::atomic<int> admitted{0};
  options.on_admit = [&](const std::string&) {
    if (admitted.fetch_add(1) == 0) throw std::bad_alloc();
  };
  Running running(options);
  // The first connection fails as it is built: closed unanswered, its place
  // given back.
  EXPECT_EQ(raw_exchange(running.port, "GET /x HTTP/1.1\r\n\r\n"), "");
  EXPECT_EQ(raw_exchange(running.port, "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok").substr(0, 17),
            "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(admitted.load(), 2);
  EXPECT_EQ(running.server.open_connections(), 0u);
}

TEST(HttpFailures, AHandlerOutOfMemoryGets500AndTheServerGoesOn) {
  Running running;
  const std::string failed = raw_exchange(running.port, "GET /boom HTTP/1.1\r\n\r\n");
  EXPECT_EQ(failed.substr(0, 35), "HTTP/1.1 500 Internal Server Error\r");
  EXPECT_EQ(raw_exchange(running.port, "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok").substr(0, 17),
            "HTTP/1.1 200 OK\r\n");
}

// One exchange on a server of its own, so that the sanitizers' checks of the
// loops and threads are done while they can still open what they need.
void warm_up_the_sanitizers() {
  Running warm;
  EXPECT_EQ(raw_exchange(warm.port, "GET /x HTTP/1.1\r\n\r\n").substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

// Lowers the descriptor limit and takes every descriptor left under it, until
// given back (at the latest when it goes).
class DescriptorsTaken {
 public:
  explicit DescriptorsTaken(rlim_t limit) {
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
    rlimit low = saved_;
    low.rlim_cur = limit;
    lowered_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    EXPECT_TRUE(lowered_);
    while (true) {
      const int fd = ::dup(0);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
  }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
  ~DescriptorsTaken() { give_back(); }
  void free(int count) {
    for (int i = 0; i < count && !taken_.empty(); ++i) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  void give_back() {
    free(static_cast<int>(taken_.size()));
    if (lowered_) {
      EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved_), 0);
    }
    lowered_ = false;
  }

 private:
  std::vector<int> taken_;
  rlimit saved_{};
  bool lowered_ = false;
};

// Answers "servi <path>"; "/lent" waits until released, as a request
// waiting on a lock the principal holds would.
class SlowHandler {
 public:
  Service service() {
    return Service{nullptr, [this](const Request& request) {
                     Response response;
                     if (request.path == "/lent") {
                       std::unique_lock held(lock_);
                       entered_ = true;
                       changed_.notify_all();
                       changed_.wait_for(held, 20s, [&] { return released_; });
                     }
                     response.body = "servi " + request.path;
                     return response;
                   }};
  }
  bool entered_within(std::chrono::seconds patience) {
    std::unique_lock held(lock_);
    return changed_.wait_for(held, patience, [&] { return entered_; });
  }
  void release() {
    {
      std::lock_guard held(lock_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // While "/lent" holds up its thread, `quick` other connections are served
  // one after the other; then the held one is answered too.
  void quick_ones_pass_a_held_one(std::uint16_t port, int quick) {
    std::string slow;
    std::thread waiting([&] { slow = raw_exchange(port, "GET /lent HTTP/1.1\r\n\r\n"); });
    ASSERT_TRUE(entered_within(10s));
    for (int i = 0; i < quick; ++i) {
      const std::string answer = raw_exchange(port, "GET /vite HTTP/1.1\r\n\r\n");
      ASSERT_TRUE(answer.ends_with("servi /vite")) << "connection " << i << ": " << answer;
    }
    release();
    waiting.join();
    EXPECT_TRUE(slow.ends_with("servi /lent")) << slow;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

// A handler that takes long (a request waiting on a lock the principal
// holds) holds up its own thread only: the other thread still accepts and
// serves, however the connections are spread over the threads, whether each
// thread runs a loop and a listener of its own (a held-up loop's listener is
// then taken over by the other) or the threads share one. Once stopped,
// nothing listens on the port any more.
TEST(HttpFailures, ASlowHandlerHoldsUpOneThreadOnly) {
  for (const bool per_thread : {true, false}) {
    if (per_thread && !platform::kListenersShareAPort) continue;
    SCOPED_TRACE(per_thread ? "a loop per thread" : "one loop shared");
    SlowHandler slow_handler;
    ServerOptions options;
    options.loop_per_thread = per_thread;
    Running running(options, slow_handler.service());
    ASSERT_FALSE(running.error.has_value()) << *running.error;
    ASSERT_NO_FATAL_FAILURE(slow_handler.quick_ones_pass_a_held_one(running.port, 40));
    // Free again, the loop that was held up serves as before.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(raw_exchange(running.port, "GET /encore HTTP/1.1\r\n\r\n").ends_with("servi /encore")) << i;
    }
    running.server.stop();
    EXPECT_EQ(korvel::testing::connect_from("127.0.0.1", running.port), platform::kNoSocket);
  }
}

// With a loop per thread, the connections are spread over every thread's
// listener, and the port stays closed to any other listener (another copy
// of the program) while the server runs.
TEST(HttpFailures, EveryThreadAcceptsAndThePortStaysClosedToOthers) {
  if (!platform::kListenersShareAPort) GTEST_SKIP() << "one listener serves every thread here";
  std::mutex lock;
  std::set<std::thread::id> serving;
  Service service{nullptr, [&](const Request&) {
                    std::lock_guard held(lock);
                    serving.insert(std::this_thread::get_id());
                    return Response{};
                  }};
  ServerOptions options;
  options.threads = 3;
  Running running(options, service);
  ASSERT_FALSE(running.error.has_value()) << *running.error;
  for (int i = 0; i < 90; ++i) {
    ASSERT_EQ(raw_exchange(running.port, "GET /x HTTP/1.1\r\n\r\n").substr(0, 17), "HTTP/1.1 200 OK\r\n") << i;
  }
  EXPECT_EQ(serving.size(), 3u);
  auto other = open_listener("127.0.0.1", running.port);
  using Refusal = std::pair<ListenError, std::string>;
  ASSERT_TRUE(std::holds_alternative<Refusal>(other));
  EXPECT_EQ(std::get<Refusal>(other).first, ListenError::Bind);
  running.server.stop();
  EXPECT_EQ(korvel::testing::connect_from("127.0.0.1", running.port), platform::kNoSocket);
  // Stopped, the port can be taken again.
  auto again = open_listener("127.0.0.1", running.port);
  ASSERT_TRUE(std::holds_alternative<Listener>(again));
  platform::close_socket(std::get<Listener>(again).fd);
}

// A loop whose own listener the system refuses (here: no descriptor left as
// the server starts) leaves the server serving through the others, and a
// slow handler there still holds up nothing else: the loop without a
// listener takes the held-up one's over.
TEST(HttpFailures, ALoopWithoutAListenerOfItsOwnLeavesTheServerServing) {
  if (!platform::kListenersShareAPort) GTEST_SKIP() << "one listener serves every thread here";
  SlowHandler slow_handler;
  auto opened = open_listener("127.0.0.1", 0);
  ASSERT_TRUE(std::holds_alternative<Listener>(opened));
  const Listener listener = std::get<Listener>(opened);
  // The siblings are opened with no descriptor left; the threads start once
  // they are back (a thread's first steps under the sanitizers need some).
  std::optional<DescriptorsTaken> taken;
  ServerOptions options;
  options.start_thread = [&taken](std::function<void()> run) {
    if (taken) taken->give_back();
    return std::thread(std::move(run));
  };
  Server server(slow_handler.service(), options);
  warm_up_the_sanitizers();
  taken.emplace(256);
  const auto started = server.start(listener);
  taken.reset();
  ASSERT_FALSE(started.has_value()) << *started;
  ASSERT_NO_FATAL_FAILURE(slow_handler.quick_ones_pass_a_held_one(listener.port, 10));
  server.stop();
  EXPECT_EQ(korvel::testing::connect_from("127.0.0.1", listener.port), platform::kNoSocket);
}

TEST(HttpFailures, AThreadThatCannotStartLeavesNothingRunning) {
  ServerOptions options;
  int started = 0;
  options.start_thread = [&started](std::function<void()> run) {
    if (++started == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(run));
  };
  Running running(options);
  ASSERT_TRUE(running.error.has_value());
  EXPECT_FALSE(running.server.running());
  // The listener is closed: nobody answers on that port any more.
  EXPECT_EQ(raw_exchange(running.port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST(HttpFailures, TheTeamServerReportsAFailedStartTruly) {
  korvel::testing::TempDir data;
  korvel::testing::ScopedEnv env;
  env.set("LOCALAPPDATA", data.path().string());
  ServerOptions options;
  options.start_thread = [](std::function<void()>) -> std::thread { throw std::bad_alloc(); };
  team::TeamServer server(platform::system_clock(), options);
  auto started = server.start(65535, "{}");
  ASSERT_TRUE(std::holds_alternative<commands::Failure>(started));
  EXPECT_EQ(std::get<commands::Failure>(started).message.rfind("Impossible de démarrer le serveur Wi-Fi : ", 0), 0u);
  EXPECT_FALSE(server.running());
  EXPECT_EQ(server.status()["actif"], false);
}

TEST(HttpFailures, AcceptFailingForWantOfDescriptorsNeverStopsTheServer) {
  Running running;
  // One exchange first, so the sanitizers' type checks of the loop are done
  // while they can still open what they need.
  ASSERT_EQ(raw_exchange(running.port, "GET /x HTTP/1.1\r\n\r\n").substr(0, 17), "HTTP/1.1 200 OK\r\n");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor but a few is taken, so accepting fails with EMFILE.
  std::vector<int> taken;
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> clients;
  while (true) {
    int fd = ::dup(0);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  // Free two: one for a client socket, one the server cannot have.
  ::close(taken.back());
  taken.pop_back();
  int client = connect_to(running.port);
  ASSERT_GE(client, 0);
  std::this_thread::sleep_for(200ms);
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Once descriptors are back, the waiting connection and new ones are served.
  const std::string raw = "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nok";
  ASSERT_EQ(::send(client, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  const std::string answer = read_to_end(client);
  ::close(client);
  EXPECT_EQ(answer.substr(answer.size() - 2), "ok");
  EXPECT_EQ(raw_exchange(running.port, "GET /x HTTP/1.1\r\n\r\n").substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

// Running out of descriptors in the middle of a burst of connections waiting
// to be accepted pauses accepting, and every one of them is served once
// descriptors are back.
TEST(HttpFailures, ABurstWaitingToBeAcceptedIsServedWholeThoughDescriptorsRunOut) {
  auto opened = open_listener("127.0.0.1", 0);
  ASSERT_TRUE(std::holds_alternative<Listener>(opened));
  const Listener listener = std::get<Listener>(opened);
  // All of them connected, their heads begun, before the server accepts
  // anything: each one accepted keeps its descriptor until its head ends.
  constexpr int kClients = 40;
  std::vector<int> clients;
  const std::string begun = "POST /x HTTP/1.1\r\n";
  for (int i = 0; i < kClients; ++i) {
    const int fd = connect_to(listener.port);
    ASSERT_GE(fd, 0);
    // A client never served fails the test instead of holding it up.
    const timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ASSERT_EQ(::send(fd, begun.data(), begun.size(), MSG_NOSIGNAL), static_cast<ssize_t>(begun.size()));
    clients.push_back(fd);
  }
  // Descriptors run out at the first admission, once the server's threads
  // run (a thread's first steps under the sanitizers need some): room is
  // left for a few accepts only, so the burst runs out midway.
  std::optional<DescriptorsTaken> taken;
  std::atomic<bool> first = true, exhausted = false;
  ServerOptions options;
  options.on_admit = [&](const std::string&) {
    if (!first.exchange(false)) return;
    taken.emplace(512);
    taken->free(4);
    exhausted.store(true);
  };
  Server server(echo_service(), options);
  warm_up_the_sanitizers();
  ASSERT_FALSE(server.start(listener).has_value());
  for (int i = 0; i < 200 && !exhausted.load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(exhausted.load());
  std::this_thread::sleep_for(300ms);
  taken.reset();
  for (int i = 0; i < kClients; ++i) {
    const std::string rest = "Content-Length: 4\r\n\r\nn" + std::to_string(100 + i);
    ASSERT_EQ(::send(clients[i], rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
  }
  for (int i = 0; i < kClients; ++i) {
    const std::string answer = read_to_end(clients[i]);
    ::close(clients[i]);
    ASSERT_GE(answer.size(), 4u) << i;
    EXPECT_EQ(answer.substr(answer.size() - 4), "n" + std::to_string(100 + i)) << i;
  }
}

TEST(HttpFailures, BrowserModeDestroyedWithAConnectionInProgress) {
  auto app = create_app();
  std::uint16_t port = 0;
  int fd = -1;
  {
    shell::BrowserMode mode(*app, std::string(32, 'a'));
    ASSERT_TRUE(std::holds_alternative<std::monostate>(mode.start(0)));
    port = mode.port();
    fd = connect_to(port);
    const std::string head = "POST /__hote/invoquer HTTP/1.1\r\nX-Korvel-Secret: " + std::string(32, 'a') +
                             "\r\nContent-Length: 50\r\n\r\n{\"commande\":";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    std::this_thread::sleep_for(100ms);
  }
  // The rest of the request arrives after the object is gone: nothing runs
  // on it (the sanitizer would tell), the connection is simply closed.
  const std::string rest = "\"etat_serveur_wifi\",\"args\":{}}      ";
  (void)::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  char buffer[64];
  EXPECT_LE(::recv(fd, buffer, sizeof buffer, 0), 0);
  ::close(fd);
}

}  // namespace
}  // namespace korvel::http
