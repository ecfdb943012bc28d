// A client that drips its request one byte at a time resets the per-read
// time-out at every byte; the overall deadline still ends the read.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "team_server/http_core.h"

namespace korvel::http {
namespace {

using namespace std::chrono_literals;

struct Pair {
  int server = -1;
  int client = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
      server = fds[0];
      client = fds[1];
    }
  }
  ~Pair() {
    if (server >= 0) ::close(server);
    if (client >= 0) ::close(client);
  }
};

// Sends `prefix` at once, then one byte of `drip` every `pause` until stopped.
void drip(int fd, const std::string& prefix, const std::string& drip_bytes, std::chrono::milliseconds pause,
          const std::atomic<bool>& stop) {
  (void)::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
  for (std::size_t i = 0; !stop.load(); i = (i + 1) % drip_bytes.size()) {
    if (::send(fd, &drip_bytes[i], 1, MSG_NOSIGNAL) < 0) return;
    std::this_thread::sleep_for(pause);
  }
}

TEST(HttpDeadline, HeadDrippedForeverEndsWithoutAnswer) {
  Pair pair;
  ASSERT_GE(pair.server, 0);
  std::atomic<bool> stop{false};
  std::thread client(drip, pair.client, "GET / HTTP/1.1\r\n", "X", 20ms, std::cref(stop));
  const auto start = std::chrono::steady_clock::now();
  auto request = read_request(pair.server, 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  client.join();
  EXPECT_FALSE(request.has_value());
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
}

TEST(HttpDeadline, BodyDrippedForeverKeepsWhatArrived) {
  Pair pair;
  ASSERT_GE(pair.server, 0);
  std::atomic<bool> stop{false};
  std::thread client(drip, pair.client, "POST /api/wifi/login HTTP/1.1\r\nContent-Length: 100000\r\n\r\n{", "a", 20ms,
                     std::cref(stop));
  auto request = read_request(pair.server, 300ms);
  stop = true;
  client.join();
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->content_length, 100000u);
  EXPECT_GE(request->body.size(), 1u);
  EXPECT_LT(request->body.size(), 100u);
  EXPECT_EQ(request->body.front(), '{');
}

TEST(HttpDeadline, ARequestWithinTheDeadlineIsReadWhole) {
  Pair pair;
  ASSERT_GE(pair.server, 0);
  const std::string raw = "POST /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcde";
  ASSERT_EQ(::send(pair.client, raw.data(), raw.size(), MSG_NOSIGNAL), static_cast<ssize_t>(raw.size()));
  auto request = read_request(pair.server, 300ms);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->body, "abcde");
}

}  // namespace
}  // namespace korvel::http
