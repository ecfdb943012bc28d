#include "shell/browser_mode.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "assets/lookup.h"
#include "http/text.h"
#include "platform/random.h"

namespace korvel::shell {

namespace {

http::Response json_response(int status, const commands::Json& value) {
  http::Response response;
  response.status = status;
  response.content_type = "application/json; charset=utf-8";
  response.body = commands::reply_text(value);
  return response;
}

http::Response text_response(int status, std::string body) {
  http::Response response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  response.body = std::move(body);
  return response;
}

http::Response forbidden() {
  return json_response(
      403, {{"ok", false}, {"erreur", "Accès refusé : clé de session de l'application absente ou incorrecte."}});
}

std::atomic<bool> g_stop_requested{false};

extern "C" void on_stop_signal(int) { g_stop_requested.store(true); }

}  // namespace

http::Response static_response(const std::string& path) {
  std::string target = path;
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (path == "/" || last.find('.') == std::string::npos) target = "/index.html";
  auto asset = assets::lookup(target);
  if (!asset) return text_response(404, "Not Found");
  http::Response response;
  response.content_type = std::move(asset->mime);
  // Written from the program's own bytes, never copied per request.
  response.tail = {asset->bytes};
  response.keep = std::move(asset->keep);
  if (response.content_type.rfind("text/html", 0) == 0) {
    response.extra_headers.emplace_back("Content-Security-Policy", kContentSecurityPolicy);
  }
  response.extra_headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

BrowserMode::BrowserMode(App& app, std::string secret_hex, std::shared_ptr<const platform::Clock> clock)
    : app_(app), secret_(std::move(secret_hex)), clock_(std::move(clock)) {}

BrowserMode::~BrowserMode() { stop(); }

std::variant<std::monostate, std::string> BrowserMode::start(std::uint16_t port) {
  auto opened = http::open_listener("127.0.0.1", port);
  if (auto* failure = std::get_if<std::pair<http::ListenError, std::string>>(&opened)) {
    return "Impossible d'ouvrir le port " + std::to_string(port) + " sur 127.0.0.1 : " + failure->second +
           ". Fermez l'autre programme qui l'utilise ou choisissez un autre port avec --port.";
  }
  const auto listener = std::get<http::Listener>(opened);
  port_ = listener.port;
  last_request_ms_.store(clock_->now_ms());
  auto server =
      std::make_unique<http::Server>(http::Service{[this](const http::Request& request) { return check_head(request); },
                                                   [this](const http::Request& request) { return route(request); }});
  if (auto error = server->start(listener)) return "Impossible de démarrer le mode navigateur : " + *error;
  server_ = std::move(server);
  return std::monostate{};
}

void BrowserMode::stop() {
  if (server_) server_->stop();
}

std::string BrowserMode::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#secret=" + secret_; }

// A command without the secret is refused before its body is read.
http::HeadDecision BrowserMode::check_head(const http::Request& request) const {
  http::HeadDecision decision;
  if (request.path != kCommandPath) {
    decision.max_body = 0;
    return decision;
  }
  auto header = request.headers.find(kSecretHeader);
  if (request.method == "POST" && (header == request.headers.end() || !team::same_secret(header->second, secret_))) {
    decision.answer = forbidden();
  } else if (request.method == "POST") {
    // The page itself, with the secret: a backup or the team snapshot of a
    // large company is far above the team server's 4 MiB.
    decision.max_body = kMaxCommandBody;
  }
  return decision;
}

http::Response BrowserMode::route(const http::Request& request) {
  last_request_ms_.store(clock_->now_ms());
  if (request.path == kCommandPath) {
    if (request.method != "POST") return text_response(405, "Method Not Allowed");
    auto header = request.headers.find(kSecretHeader);
    if (header == request.headers.end() || !team::same_secret(header->second, secret_)) {
      return forbidden();
    }
    commands::Json body = team::parse_json(request.body).value_or(commands::Json());
    // A message that is not a command is the page's fault: 400.
    return json_response(commands::is_command_message(body) ? 200 : 400, commands::answer_message(app_.registry, body));
  }
  if (request.method == "GET" || request.method == "HEAD") return static_response(request.path);
  return text_response(405, "Method Not Allowed");
}

int run_browser_mode(App& app, std::uint16_t port) {
  BrowserMode mode(app, platform::to_hex(platform::random_bytes(16)));
  auto started = mode.start(port);
  if (auto* error = std::get_if<std::string>(&started)) {
    std::cerr << *error << std::endl;
    return 1;
  }
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::cerr << "KORVEL Lustrado en mode navigateur : ouvrez l'adresse ci-dessous sur cet ordinateur "
               "(Ctrl+C pour arrêter)."
            << std::endl;
  std::cout << mode.address() << std::endl;
  while (!g_stop_requested.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  mode.stop();
  return 0;
}

}  // namespace korvel::shell
