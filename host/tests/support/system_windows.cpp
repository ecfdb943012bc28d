// What the tests need from the system: client connections over Winsock, a
// lock shared between test processes.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: the adapter list.
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>

#include "platform/files.h"
#include "platform/windows/winsock.h"
#include "support/system.h"
#include "team_harness.h"
#include "test_support.h"

namespace korvel::testing {

namespace {

// 127.0.0.1:port.
sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return remote;
}

// Wine can miss the reset of a connection while a blocking send or receive
// waits for room or for data: that call then never returns (a client posting
// megabytes to a server that answers from the head and closes). So the tests'
// connections are non-blocking, and a call waits for its socket a fifth of a
// second at a time before trying again: the next try meets the reset itself.
// A call that can move nothing for 90 seconds fails.
constexpr long kWaitSliceMicroseconds = 200'000;
constexpr auto kGiveUp = std::chrono::seconds(90);

enum class Direction { Send, Receive };

void wait_slice(SOCKET s, Direction direction) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  timeval slice{0, kWaitSliceMicroseconds};
  ::select(0, direction == Direction::Receive ? &ready : nullptr, direction == Direction::Send ? &ready : nullptr,
           &failed, &slice);
}

// One send or receive: what it moved, 0 at the end, -1 on error or when
// nothing could move for kGiveUp.
template <typename Call>
long with_bounded_waits(SOCKET s, Direction direction, Call call) {
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  while (true) {
    const int n = call();
    if (n != SOCKET_ERROR) return n;
    if (::WSAGetLastError() != WSAEWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) return -1;
    wait_slice(s, direction);
  }
}

// A connected socket made non-blocking, or none.
Socket connected(SOCKET s) {
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    ::closesocket(s);
    return platform::kNoSocket;
  }
  return static_cast<Socket>(s);
}

}  // namespace

Socket connect_from(const std::string& source, std::uint16_t port) {
  platform::start_winsock();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return platform::kNoSocket;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote = loopback(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::closesocket(s);
    return platform::kNoSocket;
  }
  return connected(s);
}

Socket silent_client(std::uint16_t port, const std::string& raw) {
  platform::start_winsock();
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return platform::kNoSocket;
  int small = 1024;
  ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
  sockaddr_in remote = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::closesocket(s);
    return platform::kNoSocket;
  }
  const Socket client = connected(s);
  if (client != platform::kNoSocket) send_all(client, raw);
  return client;
}

long send_some(Socket fd, const char* bytes, std::size_t count) {
  const auto s = static_cast<SOCKET>(fd);
  const int size = static_cast<int>(std::min<std::size_t>(count, 1 << 20));
  return with_bounded_waits(s, Direction::Send, [&] { return ::send(s, bytes, size, 0); });
}

long receive_some(Socket fd, char* buffer, std::size_t size) {
  const auto s = static_cast<SOCKET>(fd);
  const int most = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  return with_bounded_waits(s, Direction::Receive, [&] { return ::recv(s, buffer, most, 0); });
}

namespace {

constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

bool set_documents(const std::wstring& path) {
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", REG_EXPAND_SZ, path.c_str(),
                           static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

// The shell keeps where Documents is in the user's shell folders.
ScopedDocuments::ScopedDocuments(const std::filesystem::path& profile) {
  env_.set("USERPROFILE", platform::path_to_utf8(profile));
  wchar_t value[2048];
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     nullptr, value, &size) == ERROR_SUCCESS) {
    saved_ = value;
  }
  set_documents((profile / "Documents").wstring());
}

ScopedDocuments::~ScopedDocuments() {
  if (saved_) set_documents(*saved_);
}

void half_close(Socket fd) { ::shutdown(static_cast<SOCKET>(fd), SD_SEND); }

bool only_loopback_network() {
  ULONG size = 64 * 1024;
  std::string buffer(size, '\0');
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (::GetAdaptersAddresses(AF_INET, 0, nullptr, list, &size) != NO_ERROR) return false;
  for (auto* adapter = list; adapter; adapter = adapter->Next) {
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      if (address->sin_family == AF_INET && (ntohl(address->sin_addr.s_addr) >> 24) != 127) return false;
    }
  }
  return true;
}

}  // namespace korvel::testing

namespace korvel::team::testing {

FixedPortsLock::FixedPortsLock() {
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\korvel-team-ports");
  if (mutex != nullptr) ::WaitForSingleObject(mutex, INFINITE);
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

FixedPortsLock::~FixedPortsLock() {
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  if (mutex != nullptr) {
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  }
}

}  // namespace korvel::team::testing
