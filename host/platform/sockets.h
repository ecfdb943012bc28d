#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvel::platform {

// A socket as the system names it: a descriptor, or a Windows SOCKET, held in
// a signed integer wide enough for both; -1 is "no socket".
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// Opens a non-blocking IPv4 TCP listener on ipv4:port (port 0: the system
// chooses). A port left waiting by a previous run can be taken again; a port
// another socket listens on cannot. On failure, the step that failed and the
// system's description of the error.
enum class ListenStep { Bind, LocalAddress, NonBlocking };
struct TcpListener {
  SocketHandle handle = kNoSocket;
  std::uint16_t port = 0;
};
std::variant<TcpListener, std::pair<ListenStep, std::string>> open_tcp_listener(const std::string& ipv4,
                                                                                std::uint16_t port);

// Whether several listeners can share one address and port, the system
// spreading the incoming connections among them: then each of the server's
// threads accepts on a listener of its own.
#if defined(__linux__)
inline constexpr bool kListenersShareAPort = true;
#else
inline constexpr bool kListenersShareAPort = false;
#endif

// Another listener on the address and port `first` listens on, sharing its
// incoming connections, where kListenersShareAPort (elsewhere a reason).
std::variant<SocketHandle, std::string> open_sibling_listener(SocketHandle first);

// A second handle on the same listener: the same queue of connections.
std::variant<SocketHandle, std::string> duplicate_listener(SocketHandle listener);

void close_socket(SocketHandle handle);

// The local IPv4 addresses (host byte order) the system would send from
// towards each "a.b.c.d:port" destination, in the destinations' order, leaving
// out loopback and, where the system tells them apart, virtual adapters.
// Nothing is sent.
std::vector<std::uint32_t> source_addresses_towards(const std::vector<std::string>& destinations);

// This computer's name on the network as the system gives it (Windows: the
// DNS host name), empty when it has none.
std::string machine_name();

}  // namespace korvel::platform
