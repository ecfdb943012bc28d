#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "http/listener.h"
#include "http/message.h"

// The event-driven HTTP/1.1 server shared by the team server (phones on the
// office Wi-Fi) and browser mode (this computer only): a few threads wait on
// every connection at once (epoll), each connection is a small state machine
// (reading, handling, writing, draining) with one absolute deadline.
namespace korvel::http {

// Open connections at most, in total and from one client address; a
// connection past either cap is closed at once, without an answer.
inline constexpr std::size_t kMaxConnections = 4096;
inline constexpr std::size_t kMaxConnectionsPerAddress = 64;

// The open connections of one server, in total and per client address.
class ConnectionCounter {
 public:
  ConnectionCounter(std::size_t total = kMaxConnections, std::size_t per_address = kMaxConnectionsPerAddress)
      : total_cap_(total), per_address_cap_(per_address) {}
  // Counts a new connection unless a cap is reached (false: refuse it).
  bool admit(const std::string& address);
  // Called, outside the counter's lock, each time the first connection opens
  // while none was open. Set before the first admit.
  std::function<void()> on_first;
  void release(const std::string& address);
  std::size_t open() const;

 private:
  std::size_t total_cap_, per_address_cap_;
  mutable std::mutex lock_;
  std::size_t total_ = 0;
  std::unordered_map<std::string, std::size_t> per_address_;
};

struct ServerOptions {
  std::size_t threads = 2;
  // Each thread runs an event loop of its own, accepting on a listener of
  // its own on the same port, where the system shares a port among
  // listeners; otherwise the threads share one loop and one listener.
  bool loop_per_thread = platform::kListenersShareAPort;
  // With a loop per thread: how long one call of the service may hold up its
  // loop before another loop takes over the new connections it would get.
  std::chrono::milliseconds help_after{50};
  std::size_t max_connections = kMaxConnections;
  std::size_t max_per_address = kMaxConnectionsPerAddress;
  // From the accept to the close: reading, handling, writing and draining.
  std::chrono::milliseconds deadline = kRequestDeadline;
  // Longest wait for the next bytes while reading or writing.
  std::chrono::milliseconds idle = std::chrono::seconds(kIoTimeoutSeconds);
  std::chrono::milliseconds drain = kDrainLimit;
  // Pause after a failed accept (no descriptor, no memory) before the next.
  std::chrono::milliseconds accept_pause{kAcceptErrorPauseMs};
  // How long stop() lets the connections already accepted finish.
  std::chrono::milliseconds stop_grace{1000};
  // Starts one of the server's threads; tests put one that fails here.
  std::function<std::thread(std::function<void()>)> start_thread;
  // Called on the accept path once a connection is admitted, before it is
  // built; tests make it throw.
  std::function<void(const std::string& peer)> on_admit;
};

class Server {
 public:
  explicit Server(Service service, ServerOptions options = {});
  // Stops first: once it returns, no handler of the service runs any more.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves on the listener, which it takes (closed on failure too). The
  // system's reason when the threads cannot be started; nothing then runs.
  std::optional<std::string> start(Listener listener);
  // Closes the listener, lets the open connections finish for a short grace
  // period, then ends the rest and joins the threads.
  void stop();
  bool running() const;
  std::size_t open_connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::http
