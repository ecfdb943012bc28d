#include "team_server/state_writer.h"

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace korvel::team {

StateWriter::StateWriter(WriteFile write) : write_(std::move(write)) {}

StateWriter::~StateWriter() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StateWriter::start_locked() {
  // Started at the first piece of work: a server that never writes has no
  // thread for it.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

std::uint64_t StateWriter::submit(StateFileCopy copy) {
  const std::uint64_t sequence = copy.sequence;
  {
    std::lock_guard guard(lock_);
    // A later copy, waiting or written, holds everything this one would write.
    if (sequence <= written_ || (pending_ && pending_->sequence >= sequence)) return sequence;
    pending_ = std::move(copy);
    start_locked();
  }
  wake_.notify_one();
  return sequence;
}

void StateWriter::when_written(std::uint64_t sequence, std::function<void()> done) {
  {
    std::lock_guard guard(lock_);
    if (sequence > written_) {
      waiting_.emplace_back(sequence, std::move(done));
      return;
    }
  }
  done();
}

void StateWriter::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    start_locked();
  }
  wake_.notify_one();
}

void StateWriter::post_background(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    background_.push_back(std::move(task));
    start_locked();
  }
  wake_.notify_one();
}

bool StateWriter::idle_locked() const { return !pending_ && tasks_.empty() && background_.empty(); }

void StateWriter::flush() {
  std::unique_lock guard(lock_);
  idle_.wait(guard, [this] { return idle_locked() && !busy_; });
}

void StateWriter::set_before_write(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  before_write_ = std::move(hook);
}

void StateWriter::run() {
#if defined(__linux__)
  pthread_setname_np(pthread_self(), "korvel-disque");
#endif
  std::unique_lock guard(lock_);
  while (true) {
    wake_.wait(guard, [this] { return stopping_ || !idle_locked(); });
    if (pending_) {
      // The copy's content leaves, its sequence stays in pending_ until it is
      // written: a copy submitted meanwhile that is older than the one on its
      // way to the disk is refused, never written after it.
      StateFileCopy copy = std::move(*pending_);
      pending_->sequence = copy.sequence;
      busy_ = true;
      auto hook = before_write_;
      guard.unlock();
      try {
        if (hook) hook();
        write_(copy);
      } catch (...) {
        // Out of memory for the text: the waiters are told all the same.
      }
      guard.lock();
      if (pending_ && pending_->sequence == copy.sequence) pending_.reset();
      written_ = std::max(written_, copy.sequence);
      std::vector<std::function<void()>> ready;
      auto kept = std::partition(waiting_.begin(), waiting_.end(),
                                 [this](const auto& waiter) { return waiter.first > written_; });
      for (auto it = kept; it != waiting_.end(); ++it) ready.push_back(std::move(it->second));
      waiting_.erase(kept, waiting_.end());
      guard.unlock();
      for (auto& done : ready) done();
      guard.lock();
      busy_ = false;
    } else if (!tasks_.empty() || !background_.empty()) {
      auto& queue = tasks_.empty() ? background_ : tasks_;
      auto task = std::move(queue.front());
      queue.pop_front();
      busy_ = true;
      guard.unlock();
      try {
        task();
      } catch (...) {
      }
      task = nullptr;
      guard.lock();
      busy_ = false;
    } else if (stopping_) {
      break;
    }
    if (idle_locked()) idle_.notify_all();
  }
  idle_.notify_all();
}

}  // namespace korvel::team
