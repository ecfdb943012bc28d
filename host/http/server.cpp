#include "http/server.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <utility>
#include <vector>

#include "http/reader.h"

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

namespace {

// What every connection of a server reads: the service, the options, the
// counts of open connections and the one buffer drains read into.
struct Shared {
  Shared(Service service_in, ServerOptions options_in)
      : service(std::move(service_in)),
        options(std::move(options_in)),
        counter(options.max_connections, options.max_per_address),
        sink(std::make_unique_for_overwrite<char[]>(kDrainBytes)) {}
  Service service;
  ServerOptions options;
  ConnectionCounter counter;
  // What a drain reads is dropped: every connection reads into this one
  // buffer, whatever the others write there.
  std::unique_ptr<char[]> sink;
};

// A connection's place in the counts, given back when it goes, whether the
// connection was built or not.
class Admission {
 public:
  Admission(ConnectionCounter& counter, std::string peer) : counter_(&counter), peer_(std::move(peer)) {}
  Admission(Admission&& other) noexcept
      : counter_(std::exchange(other.counter_, nullptr)), peer_(std::move(other.peer_)) {}
  Admission(const Admission&) = delete;
  Admission& operator=(const Admission&) = delete;
  Admission& operator=(Admission&&) = delete;
  ~Admission() { give_back(); }
  void give_back() {
    if (counter_) std::exchange(counter_, nullptr)->release(peer_);
  }
  const std::string& peer() const { return peer_; }

 private:
  ConnectionCounter* counter_;
  std::string peer_;
};

}  // namespace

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

namespace {

Response internal_error() {
  Response response;
  response.status = 500;
  response.body = "Internal Server Error";
  return response;
}

// One connection: read one request, answer it, drain if needed, close. Every
// step runs on the connection's strand, so the socket and the timer are never
// used by two threads at once.
//
// The rule that bounds every connection: from start() until close(), one
// timer wait is always pending, due at the earlier of the deadline and the
// end of the current idle period. When it fires it either ends the
// connection or arms the next wait, whatever step the connection is in
// (reading, waiting for its answer, writing, draining); nothing else cancels
// it but close(). So the deadline cuts a connection in every state, a peer
// that never reads its answer included.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Shared& server, tcp::socket socket, Admission admission)
      : server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        admission_(std::move(admission)),
        reader_(server.service.headers),
        deadline_(Clock::now() + server.options.deadline) {}

  // Runs on the connection's own strand.
  void start() {
    idle_until_ = std::min(deadline_, Clock::now() + server_.options.idle);
    arm();
    read();
  }

 private:
  enum class Step { Head, Body, Wait, Write, Drain, Done };

  void arm() {
    timer_at_ = std::min(deadline_, idle_until_);
    timer_.expires_at(timer_at_);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& error) { self->on_timer(error); });
  }

  void on_timer(const asio::error_code& error) {
    // Aborted: close() ended the connection, or arm() replaced this wait
    // with an earlier one, which is pending.
    if (error == asio::error::operation_aborted || step_ == Step::Done) return;
    const auto now = Clock::now();
    if (error || now >= deadline_) return close();
    if (now >= idle_until_) {
      // An idle body is processed as received (the pending read, cancelled,
      // does it, or the read already done goes on); anything else idle ends
      // the connection. From here only the deadline bounds it.
      if (step_ != Step::Body) return close();
      idle_until_ = deadline_;
      asio::error_code ignored;
      socket_.cancel(ignored);
    }
    arm();
  }

  // Each transfer moves the idle period on; the pending wait is replaced only
  // when the new end comes before it (the wait, when it fires early, arms the
  // next one).
  void idle_for(std::chrono::milliseconds idle) {
    idle_until_ = std::min(deadline_, Clock::now() + idle);
    if (idle_until_ < timer_at_) arm();
  }

  void read() {
    socket_.async_read_some(
        asio::buffer(buffer_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t size) { self->on_read(error, size); });
  }

  void on_read(const asio::error_code& error, std::size_t size) {
    if (step_ == Step::Drain) {
      drained_ += size;
      if (error || drained_ >= kDrainBytes) return close();
      return drain();
    }
    if (step_ != Step::Head && step_ != Step::Body) return;
    if (error) {
      // The peer stopped: a request with its head is processed as received.
      peer_stopped_ = error == asio::error::eof;
      if (step_ == Step::Body) return handle();
      return close();
    }
    idle_for(server_.options.idle);
    auto status = reader_.feed(std::string_view(buffer_.data(), size));
    if (status == RequestReader::Status::HeadReady) {
      step_ = Step::Body;
      reader_.request().peer = admission_.peer();
      HeadDecision decision;
      try {
        if (server_.service.on_head) decision = server_.service.on_head(reader_.request());
      } catch (...) {
        decision.answer = internal_error();
      }
      if (decision.answer) {
        refused_from_head_ = true;
        return respond(std::move(*decision.answer));
      }
      status = reader_.body_limit(decision.max_body);
    }
    switch (status) {
      case RequestReader::Status::NeedMore:
        return read();
      case RequestReader::Status::Complete:
        return handle();
      case RequestReader::Status::Reject:
        return close();
      case RequestReader::Status::HeadReady:
        return;
    }
  }

  void handle() {
    Response response;
    try {
      response = server_.service.route(reader_.request());
    } catch (...) {
      // Out of memory, or a fault in a handler: this request gets 500, the
      // server goes on.
      response = internal_error();
    }
    respond(std::move(response));
  }

  void respond(Response response) {
    // What the end needs from the request is kept; the request itself (its
    // body up to megabytes) is released now that the answer is built.
    const Request& request = reader_.request();
    read_whole_ = reader_.read_whole();
    unread_ = request.content_length > request.body.size() ? request.content_length - request.body.size() : 0;
    reader_ = RequestReader(server_.service.headers);
    response_ = std::move(response);
    // A large answer (a snapshot of megabytes) to a phone reading slowly is
    // written for as long as the deadline allows, not cut after 5 s; the
    // same bound holds while the answer waits for the service.
    idle_until_ = deadline_;
    if (auto defer = std::move(response_.defer)) {
      step_ = Step::Wait;
      response_.defer = nullptr;
      try {
        defer([self = shared_from_this()] {
          asio::post(self->socket_.get_executor(), [self] {
            if (self->step_ == Step::Wait) self->write();
          });
        });
      } catch (...) {
        response_ = internal_error();
        write();
      }
      return;
    }
    write();
  }

  void write() {
    step_ = Step::Write;
    head_ = serialize_head(response_);
    parts_.clear();
    parts_.reserve(2 + response_.tail.size());
    parts_.push_back(asio::buffer(head_));
    if (!response_.body.empty()) parts_.push_back(asio::buffer(response_.body));
    for (const auto piece : response_.tail) {
      if (!piece.empty()) parts_.push_back(asio::buffer(piece.data(), piece.size()));
    }
    asio::async_write(socket_, parts_, [self = shared_from_this()](const asio::error_code& error, std::size_t) {
      self->on_written(error);
    });
  }

  void on_written(const asio::error_code& error) {
    parts_ = {};
    response_ = Response{};
    head_ = {};
    if (step_ != Step::Write) return;
    // The whole request was read and nothing followed it: closing now sends
    // the answer's last bytes and an orderly end.
    if (error || peer_stopped_ || read_whole_) return close();
    // A body refused from the head and announced larger than a drain may
    // read (a stranger posting megabytes to the sign-in) would be cut
    // anyway: close at once.
    if (refused_from_head_ && unread_ > kDrainBytes) return close();
    // Otherwise what the peer still sends (a body refused from its head) is
    // read and dropped for a short while, so that closing does not reset the
    // connection before the answer is read; at most kDrainBytes, so a
    // stranger posting megabytes over and over costs little.
    step_ = Step::Drain;
    asio::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline_ = std::min(deadline_, Clock::now() + server_.options.drain);
    idle_until_ = deadline_;
    if (deadline_ < timer_at_) arm();
    drain();
  }

  // Reads what is left to drop in as few calls as possible.
  void drain() {
    socket_.async_read_some(
        asio::buffer(server_.sink.get(), kDrainBytes - drained_),
        [self = shared_from_this()](const asio::error_code& error, std::size_t size) { self->on_read(error, size); });
  }

  // The place is given back with the socket, even while something (an
  // answer held by the service) still keeps the object.
  void close() {
    step_ = Step::Done;
    admission_.give_back();
    asio::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  Shared& server_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Admission admission_;
  RequestReader reader_;
  Clock::time_point deadline_;
  Clock::time_point idle_until_;
  Clock::time_point timer_at_ = Clock::time_point::max();
  Step step_ = Step::Head;
  bool peer_stopped_ = false;
  bool refused_from_head_ = false;
  bool read_whole_ = false;
  std::uint64_t unread_ = 0;  // announced body bytes not read
  std::size_t drained_ = 0;
  std::array<char, kReadChunk> buffer_{};
  Response response_;
  std::string head_;
  std::vector<asio::const_buffer> parts_;
};

}  // namespace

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
    std::string peer = peer_endpoint.address().to_string();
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
