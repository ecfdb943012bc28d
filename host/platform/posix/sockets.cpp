/*
 * Opens, shares and closes IPv4 listening sockets through the POSIX calls, and finds which local
 * addresses lead to given destinations. open_tcp_listener comes first and claims the port alone;
 * its handle can then go to open_sibling_listener for a separate queue on the same port, or to
 * duplicate_listener for the same queue. Failures to open or share come back as values carrying a
 * description, and a descriptor opened before the failure is closed on the way out.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel::platform {

void close_socket(SocketHandle handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

std::variant<TcpListener, std::pair<ListenStep, std::string>> open_tcp_listener(const std::string& ipv4,
                                                                                std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::pair{ListenStep::Bind, std::string(std::strerror(errno))};
  // A port left in TIME_WAIT by a previous run can be taken again; a port
  // another process listens on still cannot.
  int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    return std::pair{ListenStep::Bind, std::string("adresse IPv4 invalide")};
  }
  // Bound without sharing first, so that a port any other socket listens on
  // (another running copy of this program included) is refused; only then
  // open to the siblings this process adds (open_sibling_listener).
  bool bound_and_listening = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
#if defined(__linux__)
  // Without it the listener still serves, alone (no sibling can join).
  if (bound_and_listening) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse);
#endif
  bound_and_listening = bound_and_listening && ::listen(fd, SOMAXCONN) == 0;
  if (!bound_and_listening) {
    // The text is copied before close, which may overwrite errno.
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenStep::Bind, error};
  }
  // With port 0 the system picks the port at bind, so the real one is read back here and returned
  // in host byte order.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenStep::LocalAddress, error};
  }
  // The current flags are read first so that F_SETFL adds O_NONBLOCK without clearing the others.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenStep::NonBlocking, error};
  }
  return TcpListener{fd, ntohs(bound.sin_port)};
}

std::variant<SocketHandle, std::string> open_sibling_listener(SocketHandle first) {
#if defined(__linux__)
  // The address is taken from the first listener itself, so a port chosen by the system is matched
  // too: if port 0 became 50123, the sibling binds 50123.
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(static_cast<int>(first), reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    return std::string(std::strerror(errno));
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  int reuse = 1;
  // SO_REUSEPORT has to be on before bind, or the address the first listener holds is refused.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) < 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse) < 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return error;
  }
  return SocketHandle{fd};
#else
  (void)first;
  return std::string("écoutes partagées non prises en charge");
#endif
}

std::variant<SocketHandle, std::string> duplicate_listener(SocketHandle listener) {
  // Both descriptors name one open socket: O_NONBLOCK is shared, and closing one leaves the other
  // listening.
  const int fd = ::fcntl(static_cast<int>(listener), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::string(std::strerror(errno));
  return SocketHandle{fd};
}

std::vector<std::uint32_t> source_addresses_towards(const std::vector<std::string>& destinations) {
  std::vector<std::uint32_t> found;
  for (const auto& destination : destinations) {
    const std::size_t colon = destination.rfind(':');
    if (colon == std::string::npos) continue;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(std::stoul(destination.substr(colon + 1))));
    if (::inet_pton(AF_INET, destination.substr(0, colon).c_str(), &target.sin_addr) != 1) continue;

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Connecting a UDP socket sends no datagram: it only makes the system
    // choose the outgoing interface, whose address is then read back.
    const bool routed = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
                        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                        local.sin_family == AF_INET;
    ::close(fd);
    const std::uint32_t address = ntohl(local.sin_addr.s_addr);
    if (routed && (address >> 24) != 127) found.push_back(address);
  }
  return found;
}

std::string machine_name() {
  char name[256] = {};
  // One byte is held back so that the zero-filled array stays terminated even when the name is
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace korvel::platform
