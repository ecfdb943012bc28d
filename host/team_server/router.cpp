#include "app.h"
#include "http/static_files.h"
#include "team_server/endpoints.h"
#include "team_server/handlers.h"

// Which handler answers a request.
namespace korvel::team {

http::Response route(const http::Request& request, TeamCore& core) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "OPTIONS") return http::text_answer(204, "");
  if (method == "GET") {
    if (path == "/api/wifi/info") return info(core);
    if (path == "/api/wifi/salt") return salt(request, core);
    if (path == "/api/wifi/snapshot") return snapshot(request, core);
  } else if (method == "POST") {
    if (path == "/api/wifi/rejoindre") return join(request, core);
    if (path == "/api/wifi/login") return login(request, core);
    if (path == "/api/wifi/logout") return logout(request, core);
    if (path == "/api/wifi/mutate") return mutate(request, core);
  }
  // A GET that matched no API path falls through to here, as does a HEAD even on an API path; a
  // POST to an unknown path gets the 405.
  if (method == "GET" || method == "HEAD") return static_file(path);
  return http::text_answer(405, "Method Not Allowed");
}

namespace {

// Every answer is read as the type it names, and a page is never framed nor
// run under another policy than the interface's own.
http::Response secured(http::Response response) {
  http::add_security_headers(response, kContentSecurityPolicy);
  return response;
}

}  // namespace

http::Service service(std::shared_ptr<TeamCore> core) {
  std::vector<std::string> headers = http::kOriginHeaders;
  // A phone's checkpoint and whether it takes gzip.
  headers.insert(headers.end(), {"if-none-match", "accept-encoding"});
  return http::Service{[core](const http::Request& request) {
                         http::HeadDecision decision = check_head(request, *core);
                         if (decision.answer) decision.answer = secured(std::move(*decision.answer));
                         return decision;
                       },
                       [core](const http::Request& request) { return secured(route(request, *core)); },
                       std::move(headers)};
}

}  // namespace korvel::team
