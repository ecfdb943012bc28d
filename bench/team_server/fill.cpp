// Fills the team server to its cap of open connections, 64 addresses × 64
// connections (from 127.0.2.1 … 127.0.2.64), each holding the largest state
// a stranger can make one connection hold, and reports the server process's
// resident memory before, at the cap and once the deadline has closed them.
// Two kinds, each against a fresh server:
//   - a head one byte short of nothing: kMaxHead − 40 bytes never ended;
//   - a head of the longest lines the server keeps (request line, bearer,
//     If-None-Match, Accept-Encoding) announcing the largest body a stranger
//     may send, most of it sent;
//   - signed in (the session TOKEN the driver opened): a change announcing the
//     largest body a session may send; the ones the server still reads (the
//     budget of change bodies in flight) then get all of it but its last
//     bytes, the others are answered 503 from their head and closed.
// Each connection then sends one more byte every 2 s, so that only the
// deadline, not the 5 s idle time-out, ends it.
//   fill PORT SERVER_PID head|body|signed [TOKEN]
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/connection.h"
#include "http/message.h"
#include "http/server.h"
#include "loopback.h"
#include "team_server/body_budget.h"
#include "team_server/endpoints.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kAddresses = 64;
std::uint16_t g_port = 47820;
int g_server = 0;

// A figure of /proc/PID/status, in KiB.
long status_kib(const char* field) {
  std::ifstream status("/proc/" + std::to_string(g_server) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return -1;
}

long descriptors() {
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(g_server) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// The server closed it (end of stream or reset).
bool closed_by_server(int fd) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, 0) != 1) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The server answered (or closed) it: something waits to be read.
bool answered(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1;
}

struct Figures {
  long before_kib = 0, cap_kib = 0, peak_kib = 0, after_kib = 0;
  long fds_before = 0, fds_cap = 0, fds_after = 0;
  int held = 0, still_open = 0, refused = 0;
  double fill_s = 0, last_close_s = 0;
};

// With `later_body`, the connections the server did not answer from their
// head get that many more bytes once it has read every head.
Figures fill(const std::string& prefix, const char* filler, std::chrono::seconds deadline, std::size_t later_body = 0) {
  Figures figures;
  figures.before_kib = status_kib("VmRSS");
  figures.fds_before = descriptors();
  const auto begin = Clock::now();
  std::vector<int> held;
  const int per_address = static_cast<int>(korvel::http::kMaxConnectionsPerAddress);
  for (int a = 0; a < kAddresses; ++a) {
    const std::string source = "127.0.2." + std::to_string(1 + a);
    for (int k = 0; k < per_address; ++k) {
      const int fd = bench::connect_from(source, g_port);
      if (fd < 0) continue;
      if (!bench::send_all(fd, prefix)) {
        ::close(fd);
        continue;
      }
      held.push_back(fd);
    }
  }
  figures.fill_s = std::chrono::duration<double>(Clock::now() - begin).count();
  // Let the server read what was sent.
  std::this_thread::sleep_for(2s);
  if (later_body > 0) {
    const std::string body(later_body, *filler);
    std::vector<int> reading;
    for (int fd : held) {
      if (answered(fd) || !bench::send_all(fd, body)) {
        ++figures.refused;
        ::close(fd);
      } else {
        reading.push_back(fd);
      }
    }
    held.swap(reading);
    std::this_thread::sleep_for(1s);
  }
  for (int fd : held) figures.held += closed_by_server(fd) ? 0 : 1;
  figures.cap_kib = status_kib("VmRSS");
  figures.fds_cap = descriptors();
  figures.peak_kib = figures.cap_kib;
  // One byte every 2 s on each until the server has closed them all, or
  // well past the deadline.
  std::vector<bool> open(held.size(), true);
  int left = static_cast<int>(held.size());
  while (left > 0 && Clock::now() - begin < deadline + 20s) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!open[i]) continue;
      if (closed_by_server(held[i]) || ::send(held[i], filler, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        open[i] = false;
        --left;
        figures.last_close_s = std::chrono::duration<double>(Clock::now() - begin).count();
      }
    }
    figures.peak_kib = std::max(figures.peak_kib, status_kib("VmRSS"));
    std::this_thread::sleep_for(2s);
  }
  figures.still_open = left;
  for (int fd : held) ::close(fd);
  std::this_thread::sleep_for(1s);
  figures.after_kib = status_kib("VmRSS");
  figures.fds_after = descriptors();
  return figures;
}

void print(const char* kind, const Figures& f, std::size_t bound) {
  const double growth = static_cast<double>(f.cap_kib - f.before_kib) * 1024.0;
  std::printf("%s : %d connexions tenues (ouvertes en %.1f s), descripteurs du serveur %ld → %ld → %ld\n", kind, f.held,
              f.fill_s, f.fds_before, f.fds_cap, f.fds_after);
  std::printf(
      "  mémoire résidente du serveur : avant %.1f Mo, au plafond %.1f Mo (au plus %.1f), après l'échéance %.1f Mo ;"
      " par connexion %.1f Kio (calculée sans le surcoût de l'allocateur %.1f Kio)\n",
      f.before_kib / 1024.0, f.cap_kib / 1024.0, f.peak_kib / 1024.0, f.after_kib / 1024.0,
      f.held > 0 ? growth / f.held / 1024.0 : 0.0, bound / 1024.0);
  if (f.refused > 0) std::printf("  répondues dès leur en-tête puis fermées : %d\n", f.refused);
  std::printf("  encore ouvertes après l'échéance : %d (dernière fermeture %.1f s après le début)\n", f.still_open,
              f.last_close_s);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 3 ? argv[3] : "";
  const std::string token = argc > 4 ? argv[4] : "";
  if ((kind != "head" && kind != "body" && kind != "signed") || (kind == "signed" && token.empty())) {
    std::fprintf(stderr, "usage: fill PORT SERVER_PID head|body|signed [TOKEN]\n");
    return 2;
  }
  g_port = static_cast<std::uint16_t>(std::atoi(argv[1]));
  g_server = std::atoi(argv[2]);
  const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(korvel::http::kRequestDeadline);
  using korvel::http::kMaxHead;
  using korvel::http::kMaxLine;
  using korvel::team::kSmallBodyLimit;
  // The bound worked out from the code: the connection object and its
  // control block, what its reader may hold in this state, and about 1 KiB
  // for Asio (the socket's reactor entry, its strand, the pending read and
  // timer wait).
  const std::size_t connection = sizeof(korvel::http::detail::Connection<asio::steady_timer>) + 16;
  constexpr std::size_t kAsio = 1024;
  Figures figures;
  std::size_t bound = 0;
  const char* label = "";
  if (kind == "head") {
    const std::string start = "GET / HTTP/1.1\r\nX-Remplissage: ";
    figures = fill(start + std::string(kMaxHead - 40 - start.size(), 'a'), "a", deadline);
    bound = connection + kMaxHead + 1 + kAsio;
    label = "en-tête de 64 Kio jamais fini";
  } else if (kind == "signed") {
    using korvel::http::kMaxBody;
    const std::string head = "POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Length: " + std::to_string(kMaxBody) + "\r\n\r\n";
    figures = fill(head, "{", deadline, kMaxBody - 64);
    // The budget, then each connection still reading its own body's share
    // counted in it, the rest of it as a connection holds it.
    bound = korvel::team::kChangeBodiesInFlight + static_cast<std::size_t>(figures.held) * (connection + kAsio);
    label = "connectés : modifications de 4 Mio envoyées sur une session";
  } else {
    // The request line, the bearer and the two kept headers, then the body.
    const std::string line(kMaxLine - 200, 'a');
    const std::string head = "POST /api/wifi/login?" + line + " HTTP/1.1\r\nAuthorization: Bearer " + line +
                             "\r\nIf-None-Match: " + line + "\r\nAccept-Encoding: " + line +
                             "\r\nContent-Length: " + std::to_string(kSmallBodyLimit) + "\r\n\r\n";
    figures = fill(head + std::string(kSmallBodyLimit - 64, '{'), "{", deadline);
    bound = connection + 4 * kMaxLine + kSmallBodyLimit + kAsio;
    label = "lignes gardées les plus longues et corps de 8 Kio envoyé lentement";
  }
  print(label, figures, kind == "signed" && figures.held > 0 ? bound / figures.held : bound);
  if (kind == "signed") {
    std::printf("  plafond des corps de modifications en cours : %.0f Mio (%d connexions les lisent)\n",
                korvel::team::kChangeBodiesInFlight / 1048576.0, figures.held);
  }
  return figures.still_open == 0 ? 0 : 1;
}
