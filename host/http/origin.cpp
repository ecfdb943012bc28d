/*
 * Screens requests by their Host, Origin and Content-Type headers, and completes the security
 * headers of responses. A check returns nothing to let the request through, or a finished JSON
 * response to send in its place. Names are brought to one form by the same helper when they are
 * stored and when they are looked up, so a plain equality search is enough. The list of names has
 * no lock here.
 */
#include "http/origin.h"

#include <algorithm>

#include "http/text.h"
#include "platform/sockets.h"

namespace korvel::http {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  // Only A to Z change ('A', 65, becomes 97), whatever the locale; the bytes of UTF-8 text stay as
  // they are.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "a.b.c.d", each part a number from 0 to 255.
bool ipv4_literal(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (!all_digits(part) || part.size() > 3 || std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// "[…]" of hexadecimal digits, colons and dots.
bool ipv6_literal(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  // Upper-case digits fail here; allows() passes a name already lowered by name_of.
  return std::all_of(inside.begin(), inside.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'; });
}

// The name of a Host value without its port and final dot, in lower case.
std::string name_of(std::string_view host) {
  std::string name = ascii_lower(text::trim(host));
  const std::size_t colon = name.rfind(':');
  // In "[::1]" the last colon is inside the brackets, with a ']' after it, so nothing is cut;
  // "[::1]:8080" becomes "[::1]".
  if (colon != std::string::npos && name.find(']', colon) == std::string::npos && all_digits(name.substr(colon + 1))) {
    name.resize(colon);
  }
  // Done after the port is cut, so that "localhost.:8080" also ends as "localhost".
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

bool ends_with(std::string_view text, std::string_view end) {
  // Strictly longer: ".localhost" with nothing before the dot does not match.
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

Response refusal(int status, const std::string& message) {
  Response response;
  response.status = status;
  response.content_type = "application/json; charset=utf-8";
  response.body = text::dump(text::Json{{"ok", false}, {"erreur", message}});
  return response;
}

}  // namespace

HostNames::HostNames() {
  const std::string own = name_of(platform::machine_name());
  // An empty machine name would otherwise put a bare ".local" in the list.
  if (!own.empty()) {
    names_.push_back(own);
    names_.push_back(own + ".local");
  }
}

void HostNames::add(std::string name) {
  const std::string added = name_of(name);
  if (!added.empty()) names_.push_back(added);
}

bool HostNames::allows(std::string_view host) const {
  const std::string name = name_of(host);
  if (name.empty()) return false;
  // DNS rebinding needs a name, which the browser then sends as Host; a literal address has none
  // to rebind.
  if (ipv4_literal(name) || ipv6_literal(name)) return true;
  if (name == "localhost" || ends_with(name, ".localhost")) return true;
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<Response> cross_site_refusal(const Request& request, const HostNames& names) {
  if (auto refused = host_refusal(request, names)) return refused;
  return post_refusal(request);
}

std::optional<Response> host_refusal(const Request& request, const HostNames& names) {
  const std::string* host = request.header("host");
  if (host && !names.allows(*host)) {
    return refusal(421, "Adresse refusée : ce serveur ne répond qu'aux adresses de cet ordinateur.");
  }
  return std::nullopt;
}

std::optional<Response> post_refusal(const Request& request) {
  if (request.method != "POST") return std::nullopt;
  const std::string* host = request.header("host");
  if (const std::string* origin = request.header("origin")) {
    const std::size_t scheme = origin->find("://");
    const std::string authority = scheme == std::string::npos ? "" : ascii_lower(origin->substr(scheme + 3));
    if (!host || authority != ascii_lower(text::trim(*host))) {
      return refusal(403, "Requête refusée : elle vient d'une page d'un autre site.");
    }
  }
  if (const std::string* type = request.header("content-type")) {
    // Without a ';' find returns npos and the whole value is kept; "Application/JSON;
    // charset=utf-8" gives "application/json".
    const std::string media = ascii_lower(text::trim(std::string_view(*type).substr(0, type->find(';'))));
    if (media != "application/json") {
      return refusal(415, "Requête refusée : le contenu doit être du JSON (application/json).");
    }
  }
  return std::nullopt;
}

void add_security_headers(Response& response, const char* policy) {
  auto has = [&](std::string_view name) {
    return std::any_of(response.extra_headers.begin(), response.extra_headers.end(),
                       [&](const auto& header) { return ascii_lower(header.first) == ascii_lower(name); });
  };
  if (!has("X-Content-Type-Options")) response.extra_headers.emplace_back("X-Content-Type-Options", "nosniff");
  // A prefix test, so "text/html; charset=utf-8" counts as a page; a policy the response already
  // carries is kept.
  if (response.content_type.rfind("text/html", 0) == 0 && !has("Content-Security-Policy")) {
    response.extra_headers.emplace_back("Content-Security-Policy", policy);
  }
}

}  // namespace korvel::http
