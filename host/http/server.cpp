#include "http/server.h"

#include <algorithm>
#include <asio.hpp>
#include <condition_variable>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "http/connection.h"
#include "http/text.h"

namespace korvel::http {

bool ConnectionCounter::admit(const std::string& address) {
  bool first = false;
  {
    std::lock_guard guard(lock_);
    if (total_ >= total_cap_) return false;
    auto [slot, fresh] = per_address_.try_emplace(address, 0);
    if (slot->second >= per_address_cap_) {
      if (fresh) per_address_.erase(slot);
      return false;
    }
    ++slot->second;
    first = total_++ == 0;
  }
  if (first && on_first) on_first();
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

// Two ways to spread the connections over the threads:
//
// - Where the system shares a port among listeners (Linux), each thread runs
//   an event loop of its own with a listener of its own, and the system
//   spreads the new connections among the listeners. A connection lives on
//   the loop that accepted it: nothing is handed from one thread to another.
//   On the entry document this serves about 11 % more requests a second than
//   one loop shared by the threads (alternated runs on the idle two-core
//   machine, medians of eight rounds: 1.06 of nginx against 0.95), and
//   strangers attacking at full speed hold up the phones far less (their
//   p99 44 ms against 109). The price: a connection cannot move to the other
//   thread when its own is busy, so on loopback fifty quiet phones' median
//   wait grows (8.4 ms against 5.8) while their p90 and p99 stay the same
//   (about 10 and 17 ms). On a 100 Mbit/s Wi-Fi the whole snapshot alone
//   takes about 0.7 s of air time.
//   A call of the service that takes long (a handler waiting on a lock the
//   principal holds) holds up its own loop: the watcher sees it and has
//   another loop accept from that loop's listener until it is free again,
//   so new connections never wait for it.
// - Elsewhere (Windows) the threads share one loop and one listener, each
//   connection on its own strand: a slow handler holds up one thread, the
//   others go on.
//
// (One loop per thread, each accepting on its own handle of one listener,
// served no more than the shared loop: both loops were woken for each new
// connection.)

// A socket handle closed when it goes, unless taken.
class HeldHandle {
 public:
  explicit HeldHandle(platform::SocketHandle handle) : handle_(handle) {}
  HeldHandle(const HeldHandle&) = delete;
  HeldHandle& operator=(const HeldHandle&) = delete;
  ~HeldHandle() { platform::close_socket(handle_); }
  platform::SocketHandle get() const { return handle_; }
  platform::SocketHandle take() { return std::exchange(handle_, platform::kNoSocket); }

 private:
  platform::SocketHandle handle_;
};

// One listening handle a loop accepts on: its own listener, or another
// loop's that it helps with.
struct Accepting {
  explicit Accepting(const asio::any_io_executor& executor) : acceptor(executor), pause(executor) {}
  // Its pending accept ends as aborted.
  void close() {
    asio::error_code ignored;
    acceptor.close(ignored);
    pause.cancel();
  }
  tcp::acceptor acceptor;
  asio::steady_timer pause;  // after a failed accept
  tcp::endpoint peer;        // of the connection being accepted
};

struct Loop {
  Loop(Shared& shared_in, const std::atomic<bool>& running_in, std::size_t threads_in)
      : shared(shared_in),
        running(running_in),
        io(static_cast<int>(threads_in)),
        thread_count(threads_in),
        executor(new_executor()),
        own(std::make_unique<Accepting>(executor)) {}

  // What a new connection (and the acceptors) run on: a strand when several
  // threads run the loop, else the loop itself.
  asio::any_io_executor new_executor() {
    return thread_count > 1 ? asio::any_io_executor(asio::make_strand(io)) : asio::any_io_executor(io.get_executor());
  }
  void accept(Accepting& on);
  void on_accept(Accepting& on, const asio::error_code& error, tcp::socket socket);
  void pause_then_accept(Accepting& on);
  void run();
  // On the loop's own thread: accept also from a held-up sibling's listener
  // (a second handle on it), or stop.
  void help(std::size_t sibling, HeldHandle& handle);
  void stop_helping(std::size_t sibling);
  void close_acceptors();

  Shared& shared;
  const std::atomic<bool>& running;
  asio::io_context io;
  std::size_t thread_count;
  asio::any_io_executor executor;  // of the acceptors
  std::unique_ptr<Accepting> own;
  std::vector<std::unique_ptr<Accepting>> helping;  // by sibling
  // The calls into the service this loop made (detail::service_turns).
  std::atomic<std::uint64_t> turns{0};
  platform::SocketHandle listener = platform::kNoSocket;  // own, while it is open
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

void Loop::accept(Accepting& on) {
  // The handlers hold the loop by address: it outlives its context, whose
  // destruction destroys what is still pending. The peer's address comes
  // with the accept itself, without asking the socket for it afterwards.
  on.acceptor.async_accept(new_executor(), on.peer,
                           [self = this, at = &on](const asio::error_code& error, tcp::socket socket) {
                             self->on_accept(*at, error, std::move(socket));
                           });
}

void Loop::pause_then_accept(Accepting& on) {
  try {
    on.pause.expires_after(shared.options.accept_pause);
    on.pause.async_wait([self = this, at = &on](const asio::error_code& waited) {
      if (!waited) self->accept(*at);
    });
  } catch (...) {
    // Not even a timer: the next accept is tried at once.
    accept(on);
  }
}

// Nothing leaves this handler by an exception: whatever fails with one
// connection (its address, its admission, its construction), the next accept
// is always armed while the server runs.
void Loop::on_accept(Accepting& on, const asio::error_code& error, tcp::socket socket) {
  if (!running.load() || error == asio::error::operation_aborted) return;
  if (error) {
    // No descriptor or no memory for now: wait a little, then go on.
    return pause_then_accept(on);
  }
  try {
    const asio::ip::address& address = on.peer.address();
    std::string peer = address.is_v4() ? text::dotted_quad(address.to_v4().to_uint()) : address.to_string();
    if (shared.counter.admit(peer)) {
      Admission admission(shared.counter, peer);
      if (shared.options.on_admit) shared.options.on_admit(peer);
      auto executor_of_socket = socket.get_executor();
      auto connection = std::make_shared<Connection>(shared, std::move(socket), std::move(admission));
      asio::dispatch(executor_of_socket, [connection] { connection->start(); });
    }
  } catch (...) {
    // The connection, or its place, is given back by the destructors.
  }
  asio::error_code ignored;
  socket.close(ignored);  // refused or failed (a moved socket is already closed)
  try {
    accept(on);
  } catch (...) {
    pause_then_accept(on);
  }
}

void Loop::run() {
#if defined(__linux__)
  // Named for whoever looks at the process's threads (top -H, /proc).
  pthread_setname_np(pthread_self(), "korvel-http");
#endif
  // Only a loop run by one thread is watched.
  if (thread_count == 1) detail::service_turns = &turns;
  // A handler that throws ends one turn of the loop, never the thread.
  while (true) {
    try {
      io.run();
      return;
    } catch (...) {
    }
  }
}

void Loop::help(std::size_t sibling, HeldHandle& handle) {
  // Otherwise the handle is closed by its holder.
  if (!running.load() || helping[sibling]) return;
  try {
    auto accepting = std::make_unique<Accepting>(executor);
    asio::error_code error;
    accepting->acceptor.assign(tcp::v4(), handle.get(), error);
    if (error) return;
    handle.take();
    helping[sibling] = std::move(accepting);
    accept(*helping[sibling]);
  } catch (...) {
    // Not helped this time.
    helping[sibling].reset();
  }
}

void Loop::stop_helping(std::size_t sibling) {
  if (!helping[sibling]) return;
  helping[sibling]->close();
  // The aborted accept still refers to it: it goes once that has run.
  asio::post(io, [kept = std::shared_ptr<Accepting>(std::move(helping[sibling]))] {});
}

void Loop::close_acceptors() {
  own->close();
  for (auto& accepting : helping) {
    if (accepting) accepting->close();
  }
}

struct Server::Impl : Shared {
  Impl(Service service_in, ServerOptions options_in) : Shared(std::move(service_in), std::move(options_in)) {
    const std::size_t threads = std::max<std::size_t>(1, options.threads);
    const bool per_thread = options.loop_per_thread && threads > 1;
    for (std::size_t i = 0; i < (per_thread ? threads : 1); ++i) {
      loops.push_back(std::make_unique<Loop>(*this, running, per_thread ? 1 : threads));
    }
    for (auto& loop : loops) loop->helping.resize(loops.size());
    if (loops.size() > 1) {
      counter.on_first = [self = this] {
        try {
          std::lock_guard guard(self->watch_lock);
          self->watch_changed.notify_all();
        } catch (...) {
        }
      };
    }
  }

  void watch();

  std::atomic<bool> running{false};
  std::vector<std::unique_ptr<Loop>> loops;
  // The watcher, with more than one loop: wakes every help_after while a
  // connection is open, sleeps otherwise.
  std::mutex watch_lock;
  std::condition_variable watch_changed;
  bool watch_ends = false;
  std::thread watcher;
};

// A loop is held up when it has been inside the same call of the service for
// two looks in a row. Its listener is then taken on by a free loop until the
// call ends.
void Server::Impl::watch() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "korvel-veille");
#endif
  const std::size_t count = loops.size();
  std::vector<std::uint64_t> seen(count, 0);
  std::vector<std::size_t> helper(count, count);  // count: none
  const auto let_go = [&](std::size_t i) {
    asio::post(loops[helper[i]]->io, [self = loops[helper[i]].get(), i] { self->stop_helping(i); });
    helper[i] = count;
  };
  std::unique_lock held(watch_lock);
  while (!watch_ends) {
    if (counter.open() == 0) {
      // Nothing open, nothing can be held up: stop helping, then sleep until
      // a connection opens.
      for (std::size_t i = 0; i < count; ++i) {
        seen[i] = 0;
        if (helper[i] != count) let_go(i);
      }
      watch_changed.wait(held, [&] { return watch_ends || counter.open() > 0; });
      if (watch_ends) break;
    }
    watch_changed.wait_for(held, options.help_after, [&] { return watch_ends; });
    if (watch_ends) break;
    std::vector<bool> stuck(count);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t turns = loops[i]->turns.load(std::memory_order_relaxed);
      stuck[i] = turns % 2 == 1 && turns == seen[i];
      seen[i] = turns;
    }
    for (std::size_t i = 0; i < count; ++i) {
      Loop& loop = *loops[i];
      if (stuck[i] && helper[i] == count) {
        std::size_t free = 0;
        while (free < count && (free == i || stuck[free])) ++free;
        if (free == count || loop.listener == platform::kNoSocket) continue;
        auto handle = platform::duplicate_listener(loop.listener);
        if (!std::holds_alternative<platform::SocketHandle>(handle)) continue;
        helper[i] = free;
        // Closed with the handler if the loop stops before running it: a
        // second handle left open would keep the port listening.
        auto held_handle = std::make_shared<HeldHandle>(std::get<platform::SocketHandle>(handle));
        asio::post(loops[free]->io, [self = loops[free].get(), i, held_handle] { self->help(i, *held_handle); });
      } else if (!stuck[i] && helper[i] != count) {
        let_go(i);
      }
    }
  }
}

Server::Server(Service service, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(service), std::move(options))) {}

Server::~Server() { stop(); }

std::optional<std::string> Server::start(Listener listener) {
  Impl& impl = *impl_;
  // Each loop's listener: the one given, then its siblings on the same port.
  // A sibling the system refuses (no descriptor left, no sharing of ports)
  // leaves its loop without a listener of its own: the server still starts,
  // the others accept, and that loop still takes over a held-up one's.
  for (std::size_t i = 0; i < impl.loops.size(); ++i) {
    Loop& loop = *impl.loops[i];
    platform::SocketHandle handle = listener.fd;
    if (i > 0) {
      auto sibling = platform::open_sibling_listener(listener.fd);
      if (!std::holds_alternative<platform::SocketHandle>(sibling)) continue;
      handle = std::get<platform::SocketHandle>(sibling);
    }
    asio::error_code error;
    loop.own->acceptor.assign(tcp::v4(), handle, error);
    if (error) {
      platform::close_socket(handle);
      if (i > 0) continue;
      return error.message();
    }
    loop.listener = handle;
  }
  impl.running.store(true);
  auto start_thread = impl.options.start_thread ? impl.options.start_thread
                                                : [](std::function<void()> run) { return std::thread(std::move(run)); };
  try {
    for (auto& loop : impl.loops) {
      loop->work.emplace(loop->io.get_executor());
      if (loop->listener != platform::kNoSocket) {
        asio::post(loop->executor, [self = loop.get()] { self->accept(*self->own); });
      }
      for (std::size_t t = 0; t < loop->thread_count; ++t) {
        loop->threads.push_back(start_thread([self = loop.get()] { self->run(); }));
      }
    }
    if (impl.loops.size() > 1) impl.watcher = std::thread([self = &impl] { self->watch(); });
  } catch (const std::exception& e) {
    stop();
    return std::string(e.what());
  }
  return std::nullopt;
}

void Server::stop() {
  Impl& impl = *impl_;
  const bool was_running = impl.running.exchange(false);
  // The watcher first: it no longer hands out handles on the listeners.
  {
    std::lock_guard guard(impl.watch_lock);
    impl.watch_ends = true;
  }
  impl.watch_changed.notify_all();
  if (impl.watcher.joinable()) impl.watcher.join();
  bool any_thread = false;
  for (auto& loop : impl.loops) any_thread = any_thread || !loop->threads.empty();
  if (was_running) {
    for (auto& loop : impl.loops) {
      asio::post(loop->executor, [self = loop.get()] { self->close_acceptors(); });
    }
    // Connections already accepted may finish, for a short while.
    const auto until = Clock::now() + impl.options.stop_grace;
    while (any_thread && impl.counter.open() > 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  for (auto& loop : impl.loops) {
    loop->work.reset();
    loop->io.stop();
  }
  for (auto& loop : impl.loops) {
    for (auto& thread : loop->threads) {
      if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
    loop->threads.clear();
    // Nothing runs any more: the listeners are closed here if the loops did
    // not get to it. The connections still held are destroyed with the
    // server, their handlers never run.
    loop->close_acceptors();
    loop->listener = platform::kNoSocket;
  }
}

bool Server::running() const { return impl_->running.load(); }

std::size_t Server::open_connections() const { return impl_->counter.open(); }

}  // namespace korvel::http
