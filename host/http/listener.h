#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "platform/sockets.h"

namespace korvel::http {

// Opens a non-blocking IPv4 listener (a port left in TIME_WAIT can be taken
// again; one another socket listens on cannot). On failure returns the
// system's description of the error and which step failed.
enum class ListenError { Bind, LocalAddress, NonBlocking };
struct Listener {
  platform::SocketHandle fd = platform::kNoSocket;
  std::uint16_t port = 0;
};
std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port);

}  // namespace korvel::http
