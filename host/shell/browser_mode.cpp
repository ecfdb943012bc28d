#include "shell/browser_mode.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "http/origin.h"
#include "http/static_files.h"
#include "http/text.h"
#include "platform/random.h"
#include "platform/secret.h"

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
  return http::text_answer(status, std::move(body), "text/plain; charset=utf-8");
}

http::Response forbidden() {
  return json_response(
      403, {{"ok", false}, {"erreur", "Accès refusé : clé de session de l'application absente ou incorrecte."}});
}

// Written by the signal handler and polled by run_browser_mode, hence atomic.
std::atomic<bool> g_stop_requested{false};

// A signal handler may do very little safely, so it only sets the flag; the polling loop does the
// real shutdown outside signal context.
extern "C" void on_stop_signal(int) { g_stop_requested.store(true); }

// The interface: "/" and extension-less paths give index.html as it is.
const http::StaticSite& interface_site() {
  // Built once, on the first call, and shared by later ones; C++ makes this initialization
  // thread-safe.
  static const http::StaticSite site = [] {
    http::StaticSite built;
    // Calling interface_site() here is fine because the lambda is only stored now. Running it
    // while the static is still being built would re-enter its initialization.
    built.entry_document = [] { return http::embedded_file("/index.html", interface_site()); };
    built.file_headers = {{"X-Content-Type-Options", "nosniff"}};
    built.html_headers = {{"Content-Security-Policy", kContentSecurityPolicy}};
    built.not_found_type = "text/plain; charset=utf-8";
    return built;
  }();
  return site;
}

}  // namespace

http::Response static_response(const std::string& path) { return http::static_file(path, interface_site()); }

BrowserMode::BrowserMode(App& app, std::string secret_hex, std::shared_ptr<const platform::Clock> clock)
    : app_(app), secret_(std::move(secret_hex)), clock_(std::move(clock)) {}

BrowserMode::~BrowserMode() { stop(); }

// Gives monostate on success, or the error text to show the user.
std::variant<std::monostate, std::string> BrowserMode::start(std::uint16_t port) {
  auto opened = http::open_listener("127.0.0.1", port);
  if (auto* failure = std::get_if<std::pair<http::ListenError, std::string>>(&opened)) {
    return "Impossible d'ouvrir le port " + std::to_string(port) + " sur 127.0.0.1 : " + failure->second +
           ". Fermez l'autre programme qui l'utilise ou choisissez un autre port avec --port.";
  }
  const auto listener = std::get<http::Listener>(opened);
  port_ = listener.port;
  // Counts the start as activity. Left at 0, a reader comparing it with the clock for idle time
  // would see a server unused for ages and could quit at once.
  last_request_ms_.store(clock_->now_ms());
  std::vector<std::string> headers = http::kOriginHeaders;
  headers.push_back(kSecretHeader);
  auto server = std::make_unique<http::Server>(
      http::Service{[this](const http::Request& request) {
                      http::HeadDecision decision = check_head(request);
                      // Refusals decided from the head carry the same security headers as routed
                      // answers.
                      if (decision.answer) http::add_security_headers(*decision.answer, kContentSecurityPolicy);
                      return decision;
                    },
                    [this](const http::Request& request) {
                      http::Response response = route(request);
                      http::add_security_headers(response, kContentSecurityPolicy);
                      return response;
                    },
                    std::move(headers)});
  // server_ is set only after a successful start, so after a failure stop() finds nothing to stop.
  if (auto error = server->start(listener)) return "Impossible de démarrer le mode navigateur : " + *error;
  server_ = std::move(server);
  return std::monostate{};
}

// Does nothing before a successful start. server_ stays set afterwards, so the destructor calls
// its stop() again after an explicit one.
void BrowserMode::stop() {
  if (server_) server_->stop();
}

// Browsers do not send the part after # in a request, so the secret stays out of the request line.
// Before start() the port here is 0.
std::string BrowserMode::address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/#secret=" + secret_; }

// A command without the secret is refused before its body is read.
http::HeadDecision BrowserMode::check_head(const http::Request& request) const {
  http::HeadDecision decision;
  // A page of another site, or one reached under a name made to point here,
  // gets nothing: not the interface, not a command.
  if ((decision.answer = http::host_refusal(request, host_names_))) return decision;
  // Outside the command path no body is accepted, as route never reads one there.
  if (request.path != kCommandPath) {
    decision.max_body = 0;
    return decision;
  }
  const std::string* header = request.header(kSecretHeader);
  // The secret is tested before post_refusal, so a caller without it gets the same 403 whatever
  // else is wrong with the request.
  if (request.method == "POST" && (!header || !platform::same_secret(*header, secret_))) {
    decision.answer = forbidden();
  } else if (request.method == "POST" && (decision.answer = http::post_refusal(request))) {
    return decision;
  } else if (request.method == "POST") {
    // The page itself, with the secret: a backup or the team snapshot of a
    // large company is far above the team server's 4 MiB.
    decision.max_body = kMaxCommandBody;
  }
  // Another method on the command path passes through here without an answer; route gives it 405.
  return decision;
}

http::Response BrowserMode::route(const http::Request& request) {
  // Whatever reaches this point counts as activity, even if the answer is 403, 404 or 405.
  last_request_ms_.store(clock_->now_ms());
  if (request.path == kCommandPath) {
    if (request.method != "POST") return text_response(405, "Method Not Allowed");
    const std::string* header = request.header(kSecretHeader);
    // Repeats check_head's test, so a command never runs without the secret even if route is
    // called directly.
    if (!header || !platform::same_secret(*header, secret_)) {
      return forbidden();
    }
    // Text that does not parse becomes a default Json value and takes the same path as any other
    // message.
    commands::Json body = text::parse_json(request.body).value_or(commands::Json());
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
  // Installed once the server is up; a start that fails returns above with the signal handling
  // untouched.
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  std::cerr << "KORVEL Lustrado en mode navigateur : ouvrez l'adresse ci-dessous sur cet ordinateur "
               "(Ctrl+C pour arrêter)."
            << std::endl;
  // The address goes alone to standard output, the messages to standard error, so another program
  // can read it. endl flushes it before the wait begins.
  std::cout << mode.address() << std::endl;
  while (!g_stop_requested.load()) {
    // A stop signal is noticed within about 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  mode.stop();
  return 0;
}

}  // namespace korvel::shell
