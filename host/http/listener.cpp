/*
 * Opens the listening socket through the platform layer and translates its result, handle and port
 * or failed step and error text, into this namespace's types.
 */
#include "http/listener.h"

namespace korvel::http {

std::variant<Listener, std::pair<ListenError, std::string>> open_listener(const std::string& ipv4, std::uint16_t port) {
  auto opened = platform::open_tcp_listener(ipv4, port);
  if (auto* listener = std::get_if<platform::TcpListener>(&opened)) return Listener{listener->handle, listener->port};
  auto& [step, error] = std::get<std::pair<platform::ListenStep, std::string>>(opened);
  switch (step) {
    case platform::ListenStep::Bind:
      return std::pair{ListenError::Bind, std::move(error)};
    case platform::ListenStep::LocalAddress:
      return std::pair{ListenError::LocalAddress, std::move(error)};
    case platform::ListenStep::NonBlocking:
      break;
  }
  // Reached only for NonBlocking; returning after the switch gives every path a value.
  return std::pair{ListenError::NonBlocking, std::move(error)};
}

}  // namespace korvel::http
