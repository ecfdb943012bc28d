#include "team_server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::team {

std::variant<http::Listener, std::string> open_team_listener(std::uint16_t requested_port) {
  const std::uint32_t first = requested_port == 0 ? kDefaultPort : requested_port;
  const std::uint32_t bound = first + kPortsTried > 65535 ? 65535 : first + kPortsTried;
  for (std::uint32_t port = first; port < bound; ++port) {
    auto opened = http::open_listener("0.0.0.0", static_cast<std::uint16_t>(port));
    if (auto* listener = std::get_if<http::Listener>(&opened)) return *listener;
    const auto& [step, error] = std::get<std::pair<http::ListenError, std::string>>(opened);
    if (step == http::ListenError::LocalAddress) return "Adresse locale indisponible : " + error;
    if (step == http::ListenError::NonBlocking) return "Configuration socket impossible : " + error;
  }
  auto opened = http::open_listener("0.0.0.0", 0);
  if (auto* listener = std::get_if<http::Listener>(&opened)) return *listener;
  const auto& [step, error] = std::get<std::pair<http::ListenError, std::string>>(opened);
  switch (step) {
    case http::ListenError::Bind:
      return "Impossible d'ouvrir le port Wi-Fi local : " + error;
    case http::ListenError::LocalAddress:
      return "Adresse locale indisponible : " + error;
    case http::ListenError::NonBlocking:
      break;
  }
  return "Configuration socket impossible : " + error;
}

bool advertisable(std::uint32_t address) {
  if ((address >> 24) == 127) return false;
  if (address == 0) return false;
  if ((address >> 16) == ((169u << 8) | 254u)) return false;
  return true;
}

std::string advertised_address(const std::vector<std::string>& destinations) {
  for (const auto& destination : destinations) {
    const std::size_t colon = destination.rfind(':');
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
    const bool found = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
                       ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                       local.sin_family == AF_INET;
    ::close(fd);
    if (found && advertisable(ntohl(local.sin_addr.s_addr))) {
      char text[INET_ADDRSTRLEN];
      if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return text;
    }
  }
  return "127.0.0.1";
}

}  // namespace korvel::team
