#include "http/server.h"

#include <algorithm>
#include <asio.hpp>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "http/connection.h"
#include "http/text.h"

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

// The threads share one event loop and each connection runs on its own
// strand: a handler that takes long holds up one thread only, the other still
// accepts and serves. (One loop per thread, each accepting on its own handle
// of the listener, was measured on the entry document: the same requests a
// second, 8 % more processor time per request, both loops being woken for
// each new connection. Serving a request that arrived whole inside start(),
// with non-blocking calls and no timer, and taking up to 16 waiting
// connections per accept, gave no more requests a second when measured
// alternately with this loop and nginx on the idle two-core machine: 0.86
// of nginx against 0.92, medians of eight rounds. A single thread used less
// processor time per request but left the processor idle, and served fewer:
// 0.87.)
struct Server::Impl : Shared {
  Impl(Service service_in, ServerOptions options_in)
      : Shared(std::move(service_in), std::move(options_in)),
        io(static_cast<int>(std::max<std::size_t>(1, options.threads))),
        acceptor(asio::make_strand(io)),
        pause(acceptor.get_executor()) {}

  void accept();
  void on_accept(const asio::error_code& error, tcp::socket socket);
  void pause_then_accept();
  void run_thread();

  std::atomic<bool> running{false};
  // Declared after everything a connection uses: destroying the context
  // destroys the connections it still holds.
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer pause;
  tcp::endpoint peer_endpoint;  // of the connection being accepted
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

void Server::Impl::accept() {
  // The handlers hold the server by address: it outlives its context, whose
  // destruction destroys what is still pending.
  // The peer's address comes with the accept itself, without asking the
  // socket for it afterwards.
  acceptor.async_accept(
      asio::make_strand(io), peer_endpoint,
      [self = this](const asio::error_code& error, tcp::socket socket) { self->on_accept(error, std::move(socket)); });
}

void Server::Impl::pause_then_accept() {
  try {
    pause.expires_after(options.accept_pause);
    pause.async_wait([self = this](const asio::error_code& waited) {
      if (!waited) self->accept();
    });
  } catch (...) {
    // Not even a timer: the next accept is tried at once.
    accept();
  }
}

// Nothing leaves this handler by an exception: whatever fails with one
// connection (its address, its admission, its construction), the next accept
// is always armed while the server runs.
void Server::Impl::on_accept(const asio::error_code& error, tcp::socket socket) {
  if (!running.load() || error == asio::error::operation_aborted) return;
  if (error) {
    // No descriptor or no memory for now: wait a little, then go on.
    return pause_then_accept();
  }
  try {
    const asio::ip::address& address = peer_endpoint.address();
    std::string peer = address.is_v4() ? text::dotted_quad(address.to_v4().to_uint()) : address.to_string();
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
    accept();
  } catch (...) {
    pause_then_accept();
  }
}

void Server::Impl::run_thread() {
#if defined(__linux__)
  // Named for whoever looks at the process's threads (top -H, /proc).
  pthread_setname_np(pthread_self(), "korvel-http");
#endif
  // A handler that throws ends one turn of the loop, never the thread.
  while (true) {
    try {
      io.run();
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
  asio::error_code error;
  impl.acceptor.assign(tcp::v4(), listener.fd, error);
  if (error) {
    platform::close_socket(listener.fd);
    return error.message();
  }
  impl.work.emplace(impl.io.get_executor());
  impl.running.store(true);
  asio::post(impl.acceptor.get_executor(), [self = &impl] { self->accept(); });
  auto start_thread = impl.options.start_thread ? impl.options.start_thread
                                                : [](std::function<void()> run) { return std::thread(std::move(run)); };
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, impl.options.threads); ++i) {
      impl.threads.push_back(start_thread([self = &impl] { self->run_thread(); }));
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
    asio::post(impl.acceptor.get_executor(), [self = &impl] {
      asio::error_code ignored;
      self->acceptor.close(ignored);
      self->pause.cancel();
    });
    // Connections already accepted may finish, for a short while.
    const auto until = Clock::now() + impl.options.stop_grace;
    while (!impl.threads.empty() && impl.counter.open() > 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  impl.work.reset();
  impl.io.stop();
  for (auto& thread : impl.threads) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  }
  impl.threads.clear();
  // Nothing runs any more: the listener is closed here if the loop did not
  // get to it. The connections still held are destroyed with the server,
  // their handlers never run.
  asio::error_code ignored;
  impl.acceptor.close(ignored);
}

bool Server::running() const { return impl_->running.load(); }

std::size_t Server::open_connections() const { return impl_->counter.open(); }

}  // namespace korvel::http
