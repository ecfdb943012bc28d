// Strangers on the office Wi-Fi, played from loopback addresses other than
// 127.0.0.1 while the phones work: connections that drip a byte at a time,
// clients posting 4 MiB bodies to the sign-in, one loop guessing invitation
// codes and PINs, and silent peers (from 127.0.1.1 … 127.0.1.20, opened at
// the start) that ask for the main script, announce a body, never send it
// and never read. Ends by itself after the given seconds and prints counts.
//   attackers PORT SECONDS [DRIPPERS] [POSTERS] [SILENT] [MBIT]
// With MBIT, the posters together go no faster than a Wi-Fi carrying MBIT
// megabits a second would let them (every data byte that crossed each
// connection, both ways, counted, plus the packets of its opening and end),
// and the guessing loop, another device, has a link of its own at that rate;
// without it, all go as fast as the server answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
std::uint16_t g_port = 47820;

int connect_from(const std::string& source, bool non_blocking, bool small_window = false) {
  return bench::connect_from(source, g_port, non_blocking, small_window);
}

std::string source(int index) { return "127.0.0." + std::to_string(2 + index % 59); }

int status_of(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// `crossed`: the data bytes that went over the connection both ways (what
// send() queued past the peer's reset never leaves the machine).
std::string exchange(const std::string& from, const std::string& request, std::size_t* crossed = nullptr) {
  int fd = connect_from(from, false);
  if (fd < 0) return {};
  (void)bench::send_all(fd, request);
  std::string answer;
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  if (crossed) {
    tcp_info info{};
    socklen_t size = sizeof info;
    *crossed = ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0
                   ? static_cast<std::size_t>(info.tcpi_bytes_sent + info.tcpi_bytes_received)
                   : request.size() + answer.size();
  }
  ::close(fd);
  return answer;
}

// The bytes a shared link lets through: each sender waits until the link,
// at its rate, has carried what was sent before.
class Link {
 public:
  explicit Link(double megabits) : bytes_per_second_(megabits * 1e6 / 8) {}
  bool limited() const { return bytes_per_second_ > 0; }
  void carry(std::size_t bytes) {
    if (!limited()) return;
    Clock::time_point done;
    {
      std::lock_guard guard(lock_);
      const auto now = Clock::now();
      if (free_at_ < now) free_at_ = now;
      free_at_ += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / bytes_per_second_));
      done = free_at_;
    }
    std::this_thread::sleep_until(done);
  }

 private:
  double bytes_per_second_;
  std::mutex lock_;
  Clock::time_point free_at_{};
};

// A connection's opening and end on the air: about six packets of headers.
constexpr std::size_t kConnectionOverhead = 6 * 60;

std::string post(const std::string& path, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: attackers PORT SECONDS [DRIPPERS] [POSTERS] [SILENT] [MBIT]\n");
    return 2;
  }
  g_port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  const int drippers = argc > 3 ? std::atoi(argv[3]) : 1000;
  const int posters = argc > 4 ? std::atoi(argv[4]) : 50;
  const int silent = argc > 5 ? std::atoi(argv[5]) : 200;
  const double megabits = argc > 6 ? std::atof(argv[6]) : 0;
  Link link(megabits), guessing_link(megabits);
  std::atomic<std::uint64_t> drip_connections{0}, drip_cut{0}, posts{0}, post_refused{0};
  std::mutex guesses_lock;
  std::map<int, std::uint64_t> guesses;  // status → count

  // 0. Silent peers: the main script asked for with a body announced and
  // never sent, the answer never read, the socket held to the end.
  std::vector<int> silent_held;
  {
    const std::string page = exchange("127.0.1.1", "GET / HTTP/1.1\r\n\r\n");
    const auto at = page.find("assets/index-");
    const auto end_of = page.find(".js", at);
    const std::string script =
        at == std::string::npos || end_of == std::string::npos ? "/" : "/" + page.substr(at, end_of + 3 - at);
    const std::string request = "GET " + script + " HTTP/1.1\r\nContent-Length: 1\r\n\r\n";
    for (int i = 0; i < silent; ++i) {
      int fd = connect_from("127.0.1." + std::to_string(1 + i % 20), true, true);
      if (fd < 0) continue;
      (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      silent_held.push_back(fd);
    }
  }

  // 1. Drippers: connections held open, one byte each in turn.
  std::thread drip([&] {
    std::vector<int> held(static_cast<std::size_t>(drippers), -1);
    std::size_t turn = 0;
    while (Clock::now() < end) {
      for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i] >= 0) continue;
        held[i] = connect_from(source(static_cast<int>(i)), true);
        if (held[i] >= 0) {
          ++drip_connections;
          (void)::send(held[i], "POST /api/wifi/login HTTP/1.1\r\n", 31, MSG_NOSIGNAL);
        }
      }
      // A tenth of them send one byte every 100 ms: a byte a second each.
      for (std::size_t k = 0; k < held.size() / 10 + 1; ++k, ++turn) {
        int& fd = held[turn % held.size()];
        if (fd < 0) continue;
        char sink[256];
        if (::send(fd, "X", 1, MSG_NOSIGNAL) < 0 || ::recv(fd, sink, sizeof sink, 0) == 0) {
          ::close(fd);
          fd = -1;
          ++drip_cut;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : held) {
      if (fd >= 0) ::close(fd);
    }
  });

  // 2. Posters: 4 MiB bodies to the sign-in, over and over.
  const std::string big_body = "{\"identifiant\":\"x\",\"pad\":[" + std::string(4194304 - 40, '1') + "]}";
  std::vector<std::thread> posting;
  for (int p = 0; p < posters; ++p) {
    posting.emplace_back([&, p] {
      const std::string request = post("/api/wifi/login", big_body);
      while (Clock::now() < end) {
        std::size_t crossed = 0;
        const std::string answer = exchange(source(p), request, &crossed);
        link.carry(crossed + kConnectionOverhead);
        ++posts;
        if (status_of(answer) == 413) ++post_refused;
      }
    });
  }

  // 3. One loop guessing invitation codes and PINs.
  std::thread guess([&] {
    for (int i = 0; Clock::now() < end; ++i) {
      const std::string from = "127.0.0.61";
      const std::string request =
          i % 2 ? post("/api/wifi/rejoindre", "{\"code\":\"" + std::to_string(100000 + i) + "\"}")
                : post("/api/wifi/login", "{\"identifiant\":\"tel01\",\"pin_hash_hex\":\"" + std::to_string(i) + "\"}");
      std::size_t crossed = 0;
      const std::string answer = exchange(from, request, &crossed);
      guessing_link.carry(crossed + kConnectionOverhead);
      const int status = status_of(answer);
      std::lock_guard guard(guesses_lock);
      ++guesses[status];
    }
  });

  drip.join();
  for (auto& thread : posting) thread.join();
  guess.join();
  for (int fd : silent_held) ::close(fd);
  std::printf("attaquants : %zu pairs muets (corps annoncé jamais envoyé, réponse jamais lue) ouverts au début\n",
              silent_held.size());
  std::printf("attaquants : %llu connexions goutte à goutte ouvertes, %llu coupées par le serveur\n",
              static_cast<unsigned long long>(drip_connections.load()),
              static_cast<unsigned long long>(drip_cut.load()));
  std::printf("attaquants : %llu envois de 4 Mio à login, %llu refusés par 413 avant lecture%s\n",
              static_cast<unsigned long long>(posts.load()), static_cast<unsigned long long>(post_refused.load()),
              link.limited() ? (" (au débit d'un Wi-Fi de " + std::string(argv[6]) + " Mbit/s)").c_str() : "");
  std::uint64_t judged = 0, total = 0;
  for (const auto& [status, count] : guesses) {
    total += count;
    if (status == 401 || status == 404 || status == 200) judged += count;
  }
  std::printf("attaquants : %llu essais de code ou de PIN, %llu jugés (les autres : 429 ou sans réponse) :",
              static_cast<unsigned long long>(total), static_cast<unsigned long long>(judged));
  for (const auto& [status, count] : guesses) std::printf(" %d×%llu", status, static_cast<unsigned long long>(count));
  std::printf("\n");
  return 0;
}
