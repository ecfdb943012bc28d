#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace korvel::http {

// Opens a non-blocking IPv4 listener (SO_REUSEADDR, so a port left in
// TIME_WAIT can be taken again; one another socket listens on cannot). On
// failure returns the system's description of the error and which step failed.
enum class ListenError { Bind, LocalAddress, NonBlocking };
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
};
std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port);

// The peer's dotted IPv4 address, empty when it cannot be read.
std::string peer_address(int fd);

}  // namespace korvel::http
