#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "team_server/state_file.h"

namespace korvel::team {

// The team server's one thread off the I/O threads: it writes the state file
// (the fsyncs happen here, never where connections are served) and does the
// other slow work handed to it (assembling the text of a changed table).
//
// What an answer waits for goes first: a state copy, then the tasks posted
// with post() (a change's journal line), and only when neither waits the
// background tasks, which no answer waits for.
//
// Copies of the state are numbered under the state lock; the writer keeps
// only the latest one waiting, so successive states coalesce into one write,
// and tells each waiter once a copy at least as recent as its own is on disk
// (or could not be written: a missing or unwritable folder never stops the
// server).
class StateWriter {
 public:
  using WriteFile = std::function<void(const StateFileCopy&)>;
  explicit StateWriter(WriteFile write);
  // Writes what is still waiting, then ends the thread.
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  // Queues a copy; returns its number.
  std::uint64_t submit(StateFileCopy copy);
  // Calls `done` once the copy numbered `sequence`, or a later one, is
  // written: at once on the calling thread when it already is, otherwise on
  // the writer's thread.
  void when_written(std::uint64_t sequence, std::function<void()> done);
  // Runs `task` on the writer's thread, in the order posted.
  void post(std::function<void()> task);
  // Runs `task` on the writer's thread once nothing else is waiting.
  void post_background(std::function<void()> task);
  // Waits until everything submitted or posted so far is done and every
  // waiter told.
  void flush();
  // Runs on the writer's thread before each write (tests make it slow).
  void set_before_write(std::function<void()> hook);

 private:
  void run();
  void start_locked();
  bool idle_locked() const;

  WriteFile write_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::function<void()> before_write_;
  std::optional<StateFileCopy> pending_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> background_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiting_;
  std::uint64_t written_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace korvel::team
