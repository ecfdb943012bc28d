// A stand-in for the programs the Windows host and its setup file start (the
// browser, the firewall tool): it appends its command line to the file named
// by KORVEL_RECORDER_LOG. Started with --app=<address>, it behaves like an
// application window: it loads the address over loopback, writes the answer
// to <log>.page, and stays open until <log>.close appears.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: the command-line parser.
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/windows/wide.h"

namespace {

// GET of http://127.0.0.1:<port><path>: the whole answer, empty on failure.
std::string fetch(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  if (address.rfind(prefix, 0) != 0) return {};
  const std::size_t slash = address.find('/', prefix.size());
  const int port = std::stoi(address.substr(prefix.size(), slash - prefix.size()));
  std::string path = slash == std::string::npos ? "/" : address.substr(slash);
  path = path.substr(0, path.find('#'));
  WSADATA data{};
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<u_short>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[4096];
    int n;
    while ((n = ::recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::closesocket(s);
  return answer;
}

}  // namespace

int main() {
  wchar_t log_name[1024];
  const DWORD length = ::GetEnvironmentVariableW(L"KORVEL_RECORDER_LOG", log_name, 1024);
  if (length == 0 || length >= 1024) return 0;
  const std::wstring log(log_name, length);
  {
    std::ofstream out(std::filesystem::path(log), std::ios::app | std::ios::binary);
    out << korvel::platform::narrow(::GetCommandLineW()) << "\n";
  }
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string address;
  for (int i = 1; arguments && i < count; ++i) {
    const std::string argument = korvel::platform::narrow(arguments[i]);
    if (argument.rfind("--app=", 0) == 0) address = argument.substr(6);
  }
  ::LocalFree(arguments);
  if (address.empty()) return 0;
  {
    std::ofstream page(std::filesystem::path(log + L".page"), std::ios::binary);
    page << fetch(address);
  }
  // The window stays until the test closes it (ten minutes at most).
  for (int i = 0; i < 6000; ++i) {
    if (::GetFileAttributesW((log + L".close").c_str()) != INVALID_FILE_ATTRIBUTES) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
