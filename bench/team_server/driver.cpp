// Starts the team server on a port with a snapshot read from a file, opens one
// session for the benchmark, prints "PORT TOKEN PID", then serves until stdin
// closes.
//   driver PORT SNAPSHOT.json [--republish-ms N] [--memory-log FILE]
// With --republish-ms, a changed generation of the snapshot (every record's
// version raised by one, so that every record is new to the server) is
// published every N ms, as a principal republishing everything would.
// With --memory-log, one line "MONOTONIC_MS IN_USE_BYTES" is appended every
// 100 ms: the bytes malloc has handed out and not had back (what the process
// really holds, unlike its resident size, which keeps freed pages).
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "team_server/server.h"

namespace {

// Stops the background loops promptly once stdin closes.
class Stop {
 public:
  void request() {
    std::lock_guard guard(lock_);
    stopped_ = true;
    wake_.notify_all();
  }
  // Waits `pause`; false once stopped.
  bool wait(std::chrono::milliseconds pause) {
    std::unique_lock guard(lock_);
    return !wake_.wait_for(guard, pause, [this] { return stopped_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// The snapshot with every `"version_enregistrement":1` raised to `version`.
std::string generation(const std::string& snapshot, int version) {
  const std::string from = "\"version_enregistrement\":1";
  const std::string to = "\"version_enregistrement\":" + std::to_string(version);
  std::string out;
  out.reserve(snapshot.size() + snapshot.size() / 64);
  std::size_t at = 0;
  for (std::size_t found; (found = snapshot.find(from, at)) != std::string::npos; at = found + from.size()) {
    out.append(snapshot, at, found - at);
    out += to;
  }
  out.append(snapshot, at);
  return out;
}

long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: driver PORT SNAPSHOT.json [--republish-ms N] [--memory-log FILE]\n";
    return 2;
  }
  int republish_ms = 0;
  std::string memory_log;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--republish-ms") {
      republish_ms = std::stoi(argv[i + 1]);
    } else if (option == "--memory-log") {
      memory_log = argv[i + 1];
    } else {
      std::cerr << "option inconnue : " << option << "\n";
      return 2;
    }
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string snapshot((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  korvel::team::TeamServer server;
  auto started = server.start(static_cast<std::uint16_t>(std::stoi(argv[1])), snapshot);
  if (auto* failure = std::get_if<korvel::commands::Failure>(&started)) {
    std::cerr << failure->message << "\n";
    return 1;
  }
  std::string token;
  {
    auto& core = server.core();
    std::lock_guard guard(core.lock);
    token = core.tokens.make(core.now());
    korvel::team::open_session(core.state, core.state.comptes[0], "banc", token, core.now());
  }
  Stop stop;
  std::thread publisher;
  if (republish_ms > 0) {
    publisher = std::thread([&] {
      for (int version = 2; stop.wait(std::chrono::milliseconds(republish_ms)); ++version) {
        auto published = server.publish(generation(snapshot, version));
        if (auto* error = std::get_if<std::string>(&published)) std::cerr << "publication : " << *error << "\n";
      }
    });
  }
  std::thread sampler;
  if (!memory_log.empty()) {
    sampler = std::thread([&] {
      std::FILE* log = std::fopen(memory_log.c_str(), "w");
      if (!log) return;
      do {
        const struct mallinfo2 info = ::mallinfo2();
        std::fprintf(log, "%lld %zu\n", monotonic_ms(), info.uordblks + info.hblkhd);
        std::fflush(log);
      } while (stop.wait(std::chrono::milliseconds(100)));
      std::fclose(log);
    });
  }
  std::cout << std::get<korvel::team::Json>(started)["port"] << " " << token << " " << ::getpid() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  stop.request();
  if (publisher.joinable()) publisher.join();
  if (sampler.joinable()) sampler.join();
  server.stop();
  return 0;
}
