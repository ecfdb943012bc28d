// What the tests need from the system: client connections, a lock shared
// between test processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/system.h"
#include "team_harness.h"
#include "test_support.h"

namespace korvel::testing {

namespace {

// 127.0.0.1:port.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return remote;
}

}  // namespace

// Binding to source before connecting sets the address the server sees for this client. The local
// port stays 0, which lets the system choose a free one.
Socket connect_from(const std::string& source, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote = loopback(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Socket silent_client(std::uint16_t port, const std::string& raw) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A small receive buffer, set before connecting so that it bears on the window offered to the
  // server, makes the server's writes back up early when this client does not read.
  int small = 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in remote = loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    return -1;
  }
  send_all(fd, raw);
  return fd;
}

long send_some(Socket fd, const char* bytes, std::size_t count) {
  // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE and end
  // the test process; with it, the call returns -1.
  return ::send(static_cast<int>(fd), bytes, count, MSG_NOSIGNAL);
}

long receive_some(Socket fd, char* buffer, std::size_t size) { return ::recv(static_cast<int>(fd), buffer, size, 0); }

ScopedDocuments::ScopedDocuments(const std::filesystem::path& profile) { env_.set("USERPROFILE", profile.string()); }

ScopedDocuments::~ScopedDocuments() = default;

// Ends the sending side only: the peer reads an end of stream, and its answer can still be
// received.
void half_close(Socket fd) { ::shutdown(static_cast<int>(fd), SHUT_WR); }

bool only_loopback_network() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool only = true;
  for (ifaddrs* it = list; it; it = it->ifa_next) {
    if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET &&
        (ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr) >> 24) != 127) {
      only = false;
    }
  }
  ::freeifaddrs(list);
  return only;
}

}  // namespace korvel::testing

namespace korvel::team::testing {

FixedPortsLock::FixedPortsLock() {
  const int fd = ::open("/tmp/korvel-team-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // Waits until no other process holds the lock.
  if (fd >= 0) ::flock(fd, LOCK_EX);
  handle_ = fd;
}

FixedPortsLock::~FixedPortsLock() {
  // Closing the descriptor releases the lock.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace korvel::team::testing
