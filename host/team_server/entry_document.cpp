#include <optional>
#include <string>

#include "assets/lookup.h"
#include "http/static_files.h"
#include "team_server/endpoints.h"

// The interface files served to phones, and the entry document marked so that
// the interface knows it was loaded from the team server.
namespace korvel::team {

namespace {

constexpr const char* kEntryMarker = "<meta name=\"korvel-wifi-host\" content=\"1\" />";

std::string with_marker(const std::string& document) {
  const std::string_view marker = kEntryMarker;
  std::string body;
  body.reserve(document.size() + marker.size());
  std::size_t from = 0;
  std::size_t at = document.find("</head>");
  if (at == std::string::npos) body.append(marker);
  while (at != std::string::npos) {
    body.append(document, from, at - from);
    body.append(marker);
    from = at;
    at = document.find("</head>", at + 1);
  }
  body.append(document, from, std::string::npos);
  return body;
}

// "/" and every path under /rejoindre-equipe give the marked entry document.
const http::StaticSite& team_site() {
  static const http::StaticSite site = [] {
    http::StaticSite built;
    built.is_entry_path = [](std::string_view path) {
      return path == "/rejoindre-equipe" || path.rfind("/rejoindre-equipe/", 0) == 0;
    };
    built.entry_document = entry_document;
    return built;
  }();
  return site;
}

}  // namespace

http::Response entry_document() {
  // The entry document does not change while the process runs: it is marked
  // once, at the first request that finds it.
  static const std::optional<std::string> embedded = [] {
    auto asset = assets::lookup("index.html");
    return asset ? std::optional<std::string>(with_marker(http::utf8_with_replacement(asset->bytes))) : std::nullopt;
  }();
  http::Response response;
  if (embedded) {
    response.tail = {*embedded};
  } else {
    auto asset = assets::lookup("index.html");
    if (!asset) return http::text_answer(404, "index.html introuvable");
    response.body = with_marker(http::utf8_with_replacement(asset->bytes));
  }
  response.content_type = "text/html; charset=utf-8";
  return response;
}

http::Response static_file(const std::string& path) { return http::static_file(path, team_site()); }

}  // namespace korvel::team
