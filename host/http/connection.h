#pragma once
#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/reader.h"
#include "http/server.h"

// One connection of the HTTP server and what every connection of a server
// shares. Only the server's own source and the state machine's fuzz target
// include this (it needs Asio).
namespace korvel::http::detail {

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

// The calls into the service made by the loop running on this thread (null
// where no one watches): the count goes up as a call begins and again as it
// ends, so it stays odd while one runs. The server's watcher reads it to
// tell a loop held up in a slow handler.
inline thread_local std::atomic<std::uint64_t>* service_turns = nullptr;

template <class Call>
decltype(auto) in_service(Call&& call) {
  struct Turn {
    std::atomic<std::uint64_t>* turns = service_turns;
    Turn() { step(); }
    ~Turn() { step(); }
    void step() {
      if (turns) turns->store(turns->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
  } turn;
  return std::forward<Call>(call)();
}

inline Response internal_error() {
  Response response;
  response.status = 500;
  response.body = "Internal Server Error";
  return response;
}

// One connection: read one request, answer it, drain if needed, close. Every
// step runs on the connection's executor (its strand, or a loop run by one
// thread), so the socket and the timer are never used by two threads at once.
//
// The rule that bounds every connection: from start() until close(), one
// timer wait is always pending, due at the earlier of the deadline and the
// end of the current idle period. When it fires it either ends the
// connection or arms the next wait, whatever step the connection is in
// (reading, waiting for its answer, writing, draining); nothing else cancels
// it but close(). So the deadline cuts a connection in every state, a peer
// that never reads its answer included.
//
// `Timer` is the connection's waitable timer: asio::steady_timer in the
// server, a timer on a clock the test moves by hand in the state machine's
// fuzz target. Every time the connection reads comes from its clock.
template <class Timer>
class Connection : public std::enable_shared_from_this<Connection<Timer>> {
  using Clock = typename Timer::clock_type;
  using tcp = asio::ip::tcp;

 public:
  Connection(Shared& server, tcp::socket socket, Admission admission)
      : server_(server),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        admission_(std::move(admission)),
        reader_(server.service.headers),
        deadline_(Clock::now() + server.options.deadline) {}

  // Runs on the connection's own executor.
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
    timer_.async_wait([self = this->shared_from_this()](const asio::error_code& error) { self->on_timer(error); });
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
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = this->shared_from_this()](const asio::error_code& error, std::size_t size) {
                              self->on_read(error, size);
                            });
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
        if (server_.service.on_head) decision = in_service([&] { return server_.service.on_head(reader_.request()); });
      } catch (...) {
        decision.answer = internal_error();
      }
      body_keep_ = std::move(decision.keep);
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
      response = in_service([&] { return server_.service.route(reader_.request()); });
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
    body_keep_.reset();
    response_ = std::move(response);
    // A large answer (a snapshot of megabytes) to a phone reading slowly is
    // written for as long as the deadline allows, not cut after 5 s; the
    // same bound holds while the answer waits for the service.
    idle_until_ = deadline_;
    if (auto defer = std::move(response_.defer)) {
      step_ = Step::Wait;
      response_.defer = nullptr;
      try {
        in_service([&] {
          defer([self = this->shared_from_this()] {
            asio::post(self->socket_.get_executor(), [self] {
              if (self->step_ == Step::Wait) self->resumed();
            });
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

  // A held answer goes on: what was missing when it was held is laid in.
  void resumed() {
    if (auto complete = std::move(response_.complete)) {
      response_.complete = nullptr;
      try {
        in_service([&] { complete(response_); });
      } catch (...) {
        response_ = internal_error();
      }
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
    asio::async_write(socket_, parts_, [self = this->shared_from_this()](const asio::error_code& error, std::size_t) {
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
    socket_.async_read_some(asio::buffer(server_.sink.get(), kDrainBytes - drained_),
                            [self = this->shared_from_this()](const asio::error_code& error, std::size_t size) {
                              self->on_read(error, size);
                            });
  }

  // The place, and what the head check kept for the body, are given back
  // with the socket, even while something (an answer held by the service)
  // still keeps the object.
  void close() {
    step_ = Step::Done;
    admission_.give_back();
    body_keep_.reset();
    asio::error_code ignored;
    timer_.cancel();
    socket_.close(ignored);
  }

  Shared& server_;
  tcp::socket socket_;
  Timer timer_;
  Admission admission_;
  RequestReader reader_;
  // What the head check asked to keep while the body is read (HeadDecision::keep).
  std::shared_ptr<const void> body_keep_;
  typename Clock::time_point deadline_;
  typename Clock::time_point idle_until_;
  typename Clock::time_point timer_at_ = Clock::time_point::max();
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

}  // namespace korvel::http::detail
