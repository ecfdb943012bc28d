#include "http/server.h"

#include <algorithm>
#include <asio.hpp>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "http/connection.h"

namespace korvel::http {

bool ConnectionCounter::admit(const std::string& address) {
  std::lock_guard guard(lock_);
  if (total_ >= total_cap_) return false;
  auto [slot, fresh] = per_address_.try_emplace(address, 0);
  if (slot->second >= per_address_cap_) {
    if (fresh) per_address_.erase(slot);
    return false;
  }
  ++slot->second;
  ++total_;
  return true;
}

void ConnectionCounter::release(const std::string& address) {
  std::lock_guard guard(lock_);
  auto slot = per_address_.find(address);
  if (slot == per_address_.end()) return;
  if (--slot->second == 0) per_address_.erase(slot);
  --total_;
}

std::size_t ConnectionCounter::open() const {
  std::lock_guard guard(lock_);
  return total_;
}

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;
using detail::Admission;
using detail::Shared;
using Connection = detail::Connection<asio::steady_timer>;

// Where the system lets several event loops wait on one listening socket
// (POSIX: a second descriptor of it), each thread runs its own loop alone and
// accepts its own connections: a connection lives on one loop from its accept
// to its close, so its socket, its timer and its steps need no lock and no
// step of it wakes another thread. Where it does not (Windows: a socket
// belongs to one completion port), the threads share one loop and each
// connection runs on its own strand. Either way a handler that takes long
// holds up one thread only: the other still accepts and serves.
struct Server::Impl : Shared {
  // One event loop with its acceptor on the listening socket. The acceptor
  // and its pause run on a strand, for a loop shared by threads; stop()
  // closes it from another thread.
  struct Door {
    explicit Door(int threads) : loop(threads), acceptor(asio::make_strand(loop)), pause(acceptor.get_executor()) {}
    asio::io_context loop;
    tcp::acceptor acceptor;
    asio::steady_timer pause;  // after a failed accept
    tcp::endpoint peer;        // of the connection being accepted
  };

  Impl(Service service_in, ServerOptions options_in) : Shared(std::move(service_in), std::move(options_in)) {}

  std::optional<std::string> open_doors(platform::SocketHandle listener);
  void accept(Door& door);
  void on_accept(Door& door, const asio::error_code& error, tcp::socket socket);
  void pause_then_accept(Door& door);
  void run_thread(asio::io_context& loop);

  std::atomic<bool> running{false};
  std::size_t threads_per_door = 1;
  // Declared after everything a connection uses: destroying a door's loop
  // destroys the connections it still holds.
  std::vector<std::unique_ptr<Door>> doors;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

// The listener and as many second handles on it as the system gives, up to
// one per thread, each with its own loop. Closes the listener when not even
// the first door can take it.
std::optional<std::string> Server::Impl::open_doors(platform::SocketHandle listener) {
  const std::size_t wanted = std::max<std::size_t>(1, options.threads);
  std::vector<platform::SocketHandle> handles{listener};
  while (handles.size() < wanted) {
    const platform::SocketHandle copy = platform::duplicate_listener(listener);
    if (copy == platform::kNoSocket) break;
    handles.push_back(copy);
  }
  threads_per_door = (wanted + handles.size() - 1) / handles.size();
  std::optional<std::string> failed;
  for (const platform::SocketHandle handle : handles) {
    // After a failure, the handles left are closed; the doors already open
    // serve (none: the server does not start).
    if (!failed) {
      try {
        auto door = std::make_unique<Door>(static_cast<int>(threads_per_door));
        asio::error_code error;
        door->acceptor.assign(tcp::v4(), handle, error);
        if (!error) {
          doors.push_back(std::move(door));
          continue;
        }
        failed = error.message();
      } catch (const std::exception& e) {
        failed = e.what();
      }
    }
    platform::close_socket(handle);
  }
  if (doors.empty()) return failed.value_or("no listener");
  return std::nullopt;
}

void Server::Impl::accept(Door& door) {
  // The handlers hold the server and the door by address: both outlive the
  // loops' handlers (the loops are stopped before either goes).
  // The peer's address comes with the accept itself, without asking the
  // socket for it afterwards. A loop run by one thread is the connection's
  // executor; a shared loop gives each connection a strand.
  const asio::any_io_executor executor = threads_per_door == 1 ? asio::any_io_executor(door.loop.get_executor())
                                                               : asio::any_io_executor(asio::make_strand(door.loop));
  door.acceptor.async_accept(executor, door.peer,
                             [self = this, on = &door](const asio::error_code& error, tcp::socket socket) {
                               self->on_accept(*on, error, std::move(socket));
                             });
}

void Server::Impl::pause_then_accept(Door& door) {
  try {
    door.pause.expires_after(options.accept_pause);
    door.pause.async_wait([self = this, on = &door](const asio::error_code& waited) {
      if (!waited) self->accept(*on);
    });
  } catch (...) {
    // Not even a timer: the next accept is tried at once.
    accept(door);
  }
}

// Nothing leaves this handler by an exception: whatever fails with one
// connection (its address, its admission, its construction), the next accept
// is always armed while the server runs.
void Server::Impl::on_accept(Door& door, const asio::error_code& error, tcp::socket socket) {
  if (!running.load() || error == asio::error::operation_aborted) return;
  if (error) {
    // No descriptor or no memory for now: wait a little, then go on.
    return pause_then_accept(door);
  }
  try {
    std::string peer = door.peer.address().to_string();
    if (counter.admit(peer)) {
      Admission admission(counter, peer);
      if (options.on_admit) options.on_admit(peer);
      auto executor = socket.get_executor();
      auto connection = std::make_shared<Connection>(*this, std::move(socket), std::move(admission));
      asio::dispatch(executor, [connection] { connection->start(); });
    }
  } catch (...) {
    // The connection, or its place, is given back by the destructors.
  }
  asio::error_code ignored;
  socket.close(ignored);  // refused or failed (a moved socket is already closed)
  try {
    accept(door);
  } catch (...) {
    pause_then_accept(door);
  }
}

void Server::Impl::run_thread(asio::io_context& loop) {
#if defined(__linux__)
  // Named for whoever looks at the process's threads (top -H, /proc).
  pthread_setname_np(pthread_self(), "korvel-http");
#endif
  // A handler that throws ends one turn of the loop, never the thread.
  while (true) {
    try {
      loop.run();
      return;
    } catch (...) {
    }
  }
}

Server::Server(Service service, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(service), std::move(options))) {}

Server::~Server() { stop(); }

std::optional<std::string> Server::start(Listener listener) {
  Impl& impl = *impl_;
  if (auto failed = impl.open_doors(listener.fd)) return failed;
  for (auto& door : impl.doors) impl.work.push_back(asio::make_work_guard(door->loop));
  impl.running.store(true);
  for (auto& door : impl.doors) {
    asio::post(door->acceptor.get_executor(), [self = &impl, on = door.get()] { self->accept(*on); });
  }
  auto start_thread = impl.options.start_thread ? impl.options.start_thread
                                                : [](std::function<void()> run) { return std::thread(std::move(run)); };
  try {
    for (auto& door : impl.doors) {
      for (std::size_t i = 0; i < impl.threads_per_door; ++i) {
        impl.threads.push_back(start_thread([self = &impl, on = &door->loop] { self->run_thread(*on); }));
      }
    }
  } catch (const std::exception& e) {
    stop();
    return std::string(e.what());
  }
  return std::nullopt;
}

void Server::stop() {
  Impl& impl = *impl_;
  const bool was_running = impl.running.exchange(false);
  if (was_running) {
    // Every door is closed: the port stops listening only once the last
    // handle on it is.
    for (auto& door : impl.doors) {
      asio::post(door->acceptor.get_executor(), [on = door.get()] {
        asio::error_code ignored;
        on->acceptor.close(ignored);
        on->pause.cancel();
      });
    }
    // Connections already accepted may finish, for a short while.
    const auto until = Clock::now() + impl.options.stop_grace;
    while (!impl.threads.empty() && impl.counter.open() > 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  impl.work.clear();
  for (auto& door : impl.doors) door->loop.stop();
  for (auto& thread : impl.threads) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  impl.threads.clear();
  // Nothing runs any more: the listener is closed here if a loop did not
  // get to it. The connections still held are destroyed with the server,
  // their handlers never run.
  for (auto& door : impl.doors) {
    asio::error_code ignored;
    door->acceptor.close(ignored);
  }
}

bool Server::running() const { return impl_->running.load(); }

std::size_t Server::open_connections() const { return impl_->counter.open(); }

}  // namespace korvel::http
