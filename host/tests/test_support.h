#pragma once
// Small helpers shared by the host tests: temporary folders, environment
// variables restored at the end of a test, and client connections (written
// once per system in support/).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "platform/folders.h"
#include "platform/random.h"
#include "platform/sockets.h"

namespace korvel::testing {

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("korvel-test-" + platform::to_hex(platform::random_bytes(8)));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets or clears environment variables for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      platform::set_env(name.c_str(), value);
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      saved_[name] = platform::env(name.c_str());
    }
    platform::set_env(name.c_str(), value);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Makes {profile}/Documents the folder where files are saved, for the life of
// the object: the profile variable, and on Windows the shell's record of the
// Documents folder as well (written once per system in support/).
class ScopedDocuments {
 public:
  explicit ScopedDocuments(const std::filesystem::path& profile);
  ~ScopedDocuments();
  ScopedDocuments(const ScopedDocuments&) = delete;
  ScopedDocuments& operator=(const ScopedDocuments&) = delete;

 private:
  ScopedEnv env_;
  std::optional<std::wstring> saved_;
};

inline std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_all(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

// The value of a header in an answer's head ("\r\n"-separated lines, as
// sent), empty when it is absent.
inline std::string header_value(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const auto at = head.find(key);
  if (at == std::string::npos) return {};
  const auto end = head.find("\r\n", at + key.size());
  return head.substr(at + key.size(), end - at - key.size());
}

// A client connection, as the system names it (see platform/sockets.h).
using Socket = platform::SocketHandle;

// Sends raw bytes to 127.0.0.1:port and returns everything the server sends
// back until it closes the connection.
std::string raw_exchange(std::uint16_t port, const std::string& request);

// A TCP connection to 127.0.0.1:port from a chosen loopback source address
// (127.0.0.2 and up are local too), -1 on failure.
Socket connect_from(const std::string& source, std::uint16_t port);

bool send_all(Socket fd, const std::string& bytes);

// A client to 127.0.0.1:port with the smallest receive buffer the system
// allows, which sends `raw` and then never reads; -1 on failure.
Socket silent_client(std::uint16_t port, const std::string& raw);

// Everything the server sends until it closes the connection.
std::string read_to_end(Socket fd);

// Ends the sending side of a connection (the server sees the end of input).
void half_close(Socket fd);

// True when the system lists no IPv4 address outside 127.0.0.0/8.
bool only_loopback_network();

}  // namespace korvel::testing
