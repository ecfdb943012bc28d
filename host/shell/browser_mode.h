#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "app.h"
#include "http/message.h"
#include "http/origin.h"
#include "http/server.h"
#include "platform/clock.h"

namespace korvel::shell {

inline constexpr std::uint16_t kBrowserModePort = 47819;
inline constexpr const char* kCommandPath = "/__hote/invoquer";
inline constexpr const char* kSecretHeader = "x-korvel-secret";
// The largest command the page may send with the secret (a backup file of a
// large company travels as base64 in one command).
inline constexpr std::size_t kMaxCommandBody = std::size_t{512} * 1024 * 1024;

// Browser mode: the same interface and the same commands served on 127.0.0.1
// only. Commands need the per-run secret (128 random bits) that the page
// receives in its address fragment.
class BrowserMode {
 public:
  BrowserMode(App& app, std::string secret_hex,
              std::shared_ptr<const platform::Clock> clock = platform::system_clock());
  ~BrowserMode();
  BrowserMode(const BrowserMode&) = delete;
  BrowserMode& operator=(const BrowserMode&) = delete;

  // Binds 127.0.0.1:port (never another port). Returns a French error text.
  std::variant<std::monostate, std::string> start(std::uint16_t port);
  // Once it returns, no request handler runs on this object.
  void stop();
  std::uint16_t port() const { return port_; }
  // http://127.0.0.1:{port}/#secret={hex}
  std::string address() const;
  // When the last request arrived (or the server started), by the clock.
  std::uint64_t last_request_ms() const { return last_request_ms_.load(); }

  http::HeadDecision check_head(const http::Request& request) const;
  http::Response route(const http::Request& request);

 private:
  App& app_;
  std::string secret_;
  std::uint16_t port_ = 0;
  std::shared_ptr<const platform::Clock> clock_;
  http::HostNames host_names_;
  std::atomic<std::uint64_t> last_request_ms_{0};
  // Stopped (its threads joined) before the members its handlers use go.
  std::unique_ptr<http::Server> server_;
};

// Serves GET/HEAD of the interface: "/" and extension-less paths give the
// entry document, other paths the embedded file or 404.
http::Response static_response(const std::string& path);

// Runs browser mode until SIGINT or SIGTERM. Returns the process exit code.
int run_browser_mode(App& app, std::uint16_t port);

}  // namespace korvel::shell
