// Client connections for the tests, over the system's calls in system.h.
#include "support/system.h"

namespace korvel::testing {

// Reads until the server closes, so the request must lead it to do so. A failed connection and an
// empty answer both give an empty string.
std::string raw_exchange(std::uint16_t port, const std::string& request) {
  Socket fd = connect_from("127.0.0.1", port);
  if (fd == platform::kNoSocket) return {};
  send_all(fd, request);
  std::string answer = read_to_end(fd);
  platform::close_socket(fd);
  return answer;
}

bool send_all(Socket fd, const std::string& bytes) {
  std::size_t sent = 0;
  // One send may take only part of the bytes; the next starts where it stopped.
  while (sent < bytes.size()) {
    const long n = send_some(fd, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string read_to_end(Socket fd) {
  // An error ends the reading like a normal close, keeping what came before.
  std::string answer;
  char buffer[4096];
  long n;
  while ((n = receive_some(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  return answer;
}

}  // namespace korvel::testing
