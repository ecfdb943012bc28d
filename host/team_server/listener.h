#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "http/listener.h"

// Where the team server listens and which address it tells the phones.
namespace korvel::team {

inline constexpr std::uint16_t kDefaultPort = 47820;
inline constexpr int kPortsTried = 10;

// Listens on 0.0.0.0: the requested port (47820 for 0) and the nine after it,
// then a port chosen by the system. The listener, or the French start error.
std::variant<http::Listener, std::string> open_team_listener(std::uint16_t requested_port);

// The LAN address of the interface the system would use towards common
// gateway addresses (a UDP connect sends nothing), "127.0.0.1" when none is
// usable.
std::string advertised_address(const std::vector<std::string>& destinations = {
                                   "192.168.1.1:80", "192.168.0.1:80", "192.168.137.1:80", "192.168.43.1:80",
                                   "10.0.0.1:80", "172.16.0.1:80", "8.8.8.8:80"});

// An address worth advertising: not loopback, not 0.0.0.0, not link-local.
bool advertisable(std::uint32_t host_order_ipv4);

}  // namespace korvel::team
