/*
 * Opens the IPv4 listener through Winsock and works out which local addresses lead to given
 * destinations. Both jobs call start_winsock before any other Winsock call. The address search
 * lists the adapters, drops those that are down, virtual or loopback, then asks the routing table
 * which interface each destination would use and keeps the addresses found on it. Listener errors
 * pass through socket_error_text, which turns a Winsock code into readable UTF-8.
 */
#include "platform/sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: the adapter list and its interface types.
#include <iphlpapi.h>

#include <algorithm>
#include <cwctype>

#include "platform/windows/wide.h"
#include "platform/windows/winsock.h"

namespace korvel::platform {

// The static local makes WSAStartup run once, on the first call, even if several threads arrive
// together. Its result is not reported here; after a failed start, the socket calls that follow
// return the error.
void start_winsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

namespace {

std::string socket_error_text(int error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // FormatMessageW allocates the buffer itself, so the text is converted into a string of our own
  // before LocalFree. When the system has no message for the code, the number is shown instead.
  std::string message = text ? narrow(text) : "erreur " + std::to_string(error);
  ::LocalFree(text);
  // System messages end with a line break, which would split the caller's own message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

// Adapters of virtual machines, containers and tunnels: their addresses are
// not reachable by a phone on the same Wi-Fi.
bool virtual_adapter(const IP_ADAPTER_ADDRESSES& adapter) {
  if (adapter.IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter.IfType == IF_TYPE_TUNNEL) return true;
  std::wstring description = adapter.Description ? adapter.Description : L"";
  std::wstring name = adapter.FriendlyName ? adapter.FriendlyName : L"";
  // The space keeps a marker from matching across the end of one text and the start of the other.
  std::wstring both = description + L" " + name;
  std::transform(both.begin(), both.end(), both.begin(), [](wchar_t c) { return std::towlower(c); });
  // The markers must be written in lower case, since the text searched has just been lowered.
  for (const wchar_t* marker : {L"virtual", L"vmware", L"hyper-v", L"vethernet", L"wsl", L"docker", L"vpn"}) {
    if (both.find(marker) != std::wstring::npos) return true;
  }
  return false;
}

}  // namespace

void close_socket(SocketHandle handle) {
  if (handle != kNoSocket) ::closesocket(static_cast<SOCKET>(handle));
}

std::variant<TcpListener, std::pair<ListenStep, std::string>> open_tcp_listener(const std::string& ipv4,
                                                                                std::uint16_t port) {
  start_winsock();
  // The overlapped flag lets the socket work with a completion port; the no-inherit flag keeps
  // child processes from holding the port open.
  SOCKET s =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::pair{ListenStep::Bind, socket_error_text(::WSAGetLastError())};
  // Windows lets SO_REUSEADDR take a port another socket listens on; the
  // exclusive option refuses that, and a port left waiting is free anyway.
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) {
    ::closesocket(s);
    return std::pair{ListenStep::Bind, std::string("adresse IPv4 invalide")};
  }
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, SOMAXCONN) != 0) {
    // The error is read before closesocket, which may replace the thread's last error.
    std::string error = socket_error_text(::WSAGetLastError());
    ::closesocket(s);
    return std::pair{ListenStep::Bind, error};
  }
  // Reads back the port actually bound, which differs from the one asked for when that was 0.
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    std::string error = socket_error_text(::WSAGetLastError());
    ::closesocket(s);
    return std::pair{ListenStep::LocalAddress, error};
  }
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    std::string error = socket_error_text(::WSAGetLastError());
    ::closesocket(s);
    return std::pair{ListenStep::NonBlocking, error};
  }
  return TcpListener{static_cast<SocketHandle>(s), ntohs(bound.sin_port)};
}

// One listener serves every thread here (the threads share one completion
// port): no sibling, no second handle.
std::variant<SocketHandle, std::string> open_sibling_listener(SocketHandle) {
  return std::string("écoutes partagées non prises en charge");
}

std::variant<SocketHandle, std::string> duplicate_listener(SocketHandle) {
  return std::string("écoutes partagées non prises en charge");
}

std::vector<std::uint32_t> source_addresses_towards(const std::vector<std::string>& destinations) {
  start_winsock();
  // The adapters the system lists, with their IPv4 addresses.
  ULONG size = 16 * 1024;
  std::string buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // When the buffer is too small the call writes the size it needs into `size`, and the next round
  // allocates that much. Adapters may appear between two calls, hence more than one retry.
  for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, '\0');
    result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return {};
  // Plain copies of the two numbers needed from the adapter list, whose entries are pointers into
  // `buffer`.
  struct Usable {
    DWORD index;
    std::uint32_t address;
  };
  std::vector<Usable> usable;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || virtual_adapter(*adapter)) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const sockaddr* raw = unicast->Address.lpSockaddr;
      if (raw == nullptr || raw->sa_family != AF_INET) continue;
      const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(raw)->sin_addr.s_addr);
      // Host order puts the first number of the address in the top byte, so 127.x.x.x gives 127
      // and is left out.
      if ((address >> 24) != 127) usable.push_back({adapter->IfIndex, address});
    }
  }
  // For each destination, the address of the adapter the system would use.
  std::vector<std::uint32_t> found;
  for (const auto& destination : destinations) {
    // Only the address part matters for the route, so the port is dropped; without a colon, substr
    // takes the whole text.
    const std::size_t colon = destination.rfind(':');
    sockaddr_in target{};
    target.sin_family = AF_INET;
    if (::inet_pton(AF_INET, destination.substr(0, colon).c_str(), &target.sin_addr) != 1) continue;
    DWORD index = 0;
    if (::GetBestInterfaceEx(reinterpret_cast<sockaddr*>(&target), &index) != NO_ERROR) continue;
    // An adapter with two addresses adds both, and a destination routed through a filtered adapter
    // adds none, so the result need not have one entry per destination.
    for (const auto& candidate : usable) {
      if (candidate.index == index) found.push_back(candidate.address);
    }
  }
  return found;
}

std::string machine_name() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  // On success `size` holds the length without the terminating zero, so the string gets exactly
  // the name.
  return narrow(std::wstring(name, size));
}

}  // namespace korvel::platform
