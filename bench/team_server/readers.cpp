// Signed-in phones reading the whole snapshot slowly while the principal
// republishes everything: what their answers in flight keep alive in the
// server. Against a driver started with --republish-ms and --memory-log:
//   - 10 s of republication alone (before);
//   - READERS connections (from 127.0.3.1 …), one started every STAGGER_MS so
//     that each answer is built from another generation (STAGGER_MS longer
//     than the republication period), alternately plain
//     and gzip, each reading its answer 64 bytes every 100 ms with the
//     smallest receive buffer, until the answer is whole or the deadline has
//     cut it (then the rest sits in the kernel's buffers: the reader stops);
//   - 10 s more of republication once every reader has stopped (after).
// Prints the server process's memory in use (from the driver's log) in each
// phase, the readers' answers and how many generations they were built from.
//   readers PORT TOKEN MEMORY_LOG [READERS] [STAGGER_MS]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/message.h"
#include "loopback.h"
#include "tests/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

long long monotonic_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct Reading {
  bool gzip = false;
  int status = 0;
  std::string tag;
  std::size_t announced = 0;  // head + Content-Length
  std::size_t read = 0;
  bool whole = false;
  long long started_ms = 0, ended_ms = 0;
};

Reading read_slowly(std::uint16_t port, const std::string& token, int index, bool gzip,
                    std::chrono::milliseconds deadline) {
  Reading reading;
  reading.gzip = gzip;
  reading.started_ms = monotonic_ms();
  const auto stop_at = Clock::now() + deadline + 3s;
  const int fd = bench::connect_from("127.0.3." + std::to_string(1 + index), port, false, true);
  if (fd < 0) return reading;
  const std::string request = "GET /api/wifi/snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                              "\r\n" + (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
  if (bench::send_all(fd, request)) {
    std::string head;
    char buffer[64];
    while (Clock::now() < stop_at) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        break;
      }
      reading.read += static_cast<std::size_t>(n);
      if (reading.announced == 0) {
        head.append(buffer, static_cast<std::size_t>(n));
        const auto end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
          reading.status = head.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(head.c_str() + 9) : 0;
          reading.tag = korvel::testing::header_value(head, "ETag");
          reading.announced =
              end + 4 + std::strtoull(korvel::testing::header_value(head, "Content-Length").c_str(), nullptr, 10);
        }
      }
      if (reading.announced > 0 && reading.read >= reading.announced) {
        reading.whole = true;
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  ::close(fd);
  reading.ended_ms = monotonic_ms();
  return reading;
}

struct Span {
  double low_mb = 0, high_mb = 0;
  int samples = 0;
};

// The memory in use the driver logged between two times.
Span memory_between(const std::string& log, long long from_ms, long long to_ms) {
  std::ifstream in(log);
  Span span;
  long long at = 0;
  unsigned long long bytes = 0;
  while (in >> at >> bytes) {
    if (at < from_ms || at > to_ms) continue;
    const double mb = static_cast<double>(bytes) / 1e6;
    span.low_mb = span.samples == 0 ? mb : std::min(span.low_mb, mb);
    span.high_mb = span.samples == 0 ? mb : std::max(span.high_mb, mb);
    ++span.samples;
  }
  return span;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: readers PORT TOKEN MEMORY_LOG [READERS] [STAGGER_MS]\n");
    return 2;
  }
  const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const std::string token = argv[2];
  const std::string log = argv[3];
  const int count = argc > 4 ? std::atoi(argv[4]) : 8;
  const auto stagger = std::chrono::milliseconds(argc > 5 ? std::atoi(argv[5]) : 2000);
  const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(korvel::http::kRequestDeadline);

  const long long begin_ms = monotonic_ms();
  std::this_thread::sleep_for(10s);
  const long long readers_ms = monotonic_ms();
  std::vector<Reading> readings(static_cast<std::size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    if (i > 0) std::this_thread::sleep_for(stagger);
    threads.emplace_back(
        [&, i] { readings[static_cast<std::size_t>(i)] = read_slowly(port, token, i, i % 2 == 1, deadline); });
  }
  for (auto& thread : threads) thread.join();
  const long long after_ms = monotonic_ms();
  std::this_thread::sleep_for(10s);
  const long long end_ms = monotonic_ms();

  std::set<std::string> tags;
  int ok = 0, whole = 0;
  for (const Reading& r : readings) {
    if (r.status == 200) ++ok;
    if (r.whole) ++whole;
    if (!r.tag.empty()) tags.insert(r.tag);
    std::printf("  lecteur %s : statut %d, %zu octets lus sur %zu, %s après %.1f s\n", r.gzip ? "gzip " : "plein",
                r.status, r.read, r.announced, r.whole ? "réponse entière" : "arrêté (coupé à l'échéance)",
                static_cast<double>(r.ended_ms - r.started_ms) / 1000.0);
  }
  std::printf(
      "%d lecteurs connectés lents (un toutes les %lld ms), %d réponses 200, %d entières, bâties sur %zu"
      " générations publiées\n",
      count, static_cast<long long>(stagger.count()), ok, whole, tags.size());
  const Span before = memory_between(log, begin_ms, readers_ms);
  const Span during = memory_between(log, readers_ms, after_ms);
  const Span after = memory_between(log, after_ms, end_ms);
  // While every reader holds its answer: from the last one's start to the
  // first one's end.
  long long last_start = 0, first_end = end_ms;
  for (const Reading& r : readings) {
    last_start = std::max(last_start, r.started_ms);
    first_end = std::min(first_end, r.ended_ms);
  }
  const Span all_held = memory_between(log, last_start + 1000, first_end - 4000);
  std::printf(
      "mémoire en usage du serveur (malloc), le principal republiant tout : avant %.1f → %.1f Mo,"
      " pendant les lectures %.1f → %.1f Mo, après %.1f → %.1f Mo (plus bas → plus haut)\n",
      before.low_mb, before.high_mb, during.low_mb, during.high_mb, after.low_mb, after.high_mb);
  std::printf("  pendant que les %d réponses sont toutes tenues : %.1f → %.1f Mo\n", count, all_held.low_mb,
              all_held.high_mb);
  const double held = during.high_mb - before.high_mb;
  std::printf(
      "tenu par les réponses en cours : %.1f Mo au plus, %.1f Mo par lecteur (pendant ÷ avant, plus haut :"
      " %.2f)\n",
      held, count > 0 ? held / count : 0.0, before.high_mb > 0 ? during.high_mb / before.high_mb : 0.0);
  return ok == count && before.samples > 0 && during.samples > 0 && after.samples > 0 ? 0 : 1;
}
