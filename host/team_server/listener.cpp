#include "team_server/listener.h"

#include "http/text.h"
#include "platform/sockets.h"

namespace korvel::team {

std::variant<http::Listener, std::string> open_team_listener(std::uint16_t requested_port) {
  const std::uint32_t first = requested_port == 0 ? kDefaultPort : requested_port;
  // Summed in 32 bits so that a high port cannot wrap round to a small one. A request of 0 gives
  // first 47820 and bound 47830, so 47820 to 47829 are tried.
  const std::uint32_t bound = first + kPortsTried > 65535 ? 65535 : first + kPortsTried;
  for (std::uint32_t port = first; port < bound; ++port) {
    auto opened = http::open_listener("0.0.0.0", static_cast<std::uint16_t>(port));
    if (auto* listener = std::get_if<http::Listener>(&opened)) return *listener;
    const auto& [step, error] = std::get<std::pair<http::ListenError, std::string>>(opened);
    // Only a bind failure moves on to the next port; the other two errors end the search at once.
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
  for (const std::uint32_t address : platform::source_addresses_towards(destinations)) {
    if (advertisable(address)) {
      return text::dotted_quad(address);
    }
  }
  return "127.0.0.1";
}

}  // namespace korvel::team
