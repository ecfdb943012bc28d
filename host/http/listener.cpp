#include "http/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel::http {

std::string peer_address(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0 || address.sin_family != AF_INET) {
    return {};
  }
  char text[INET_ADDRSTRLEN];
  return ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? std::string(text) : std::string();
}

std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::pair{ListenError::Bind, std::string(std::strerror(errno))};
  // A port left in TIME_WAIT by a previous run can be taken again; a port
  // another process listens on still cannot.
  int reuse = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    return std::pair{ListenError::Bind, std::string("adresse IPv4 invalide")};
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, SOMAXCONN) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::Bind, error};
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::LocalAddress, error};
  }
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    std::string error = std::strerror(errno);
    ::close(fd);
    return std::pair{ListenError::NonBlocking, error};
  }
  return Listener{fd, ntohs(bound.sin_port)};
}

}  // namespace korvel::http
