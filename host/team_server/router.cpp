/*
 * Picks a handler by exact method and path, and wraps that dispatch together with check_head as
 * the service the HTTP server runs. The handlers work on one shared TeamCore.
 */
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

http::Service service(std::shared_ptr<TeamCore> core) {
  // Each lambda holds its own shared_ptr copy, so the state lives as long as either of them.
  return http::Service{[core](const http::Request& request) { return check_head(request, *core); },
                       [core](const http::Request& request) { return route(request, *core); },
                       // A phone's checkpoint and whether it takes gzip.
                       {"if-none-match", "accept-encoding"}};
}

}  // namespace korvel::team
