#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.h"

// What a web page of another site could make a browser send to one of the
// host's servers: a request naming another computer (a name made to point
// here, as DNS rebinding does), or a post no page of ours sends.
namespace korvel::http {

// The headers a service keeps to tell (Service::headers).
inline const std::vector<std::string> kOriginHeaders = {"host", "origin", "content-type"};

// The names a request's Host may give this computer: an IP address, `localhost`
// (and names under it), the computer's own name (and the same under `.local`),
// plus the names added (a test's fake host name).
class HostNames {
 public:
  HostNames();
  void add(std::string name);
  // `host` as a Host header gives it, with or without its port.
  bool allows(std::string_view host) const;

 private:
  std::vector<std::string> names_;
};

// Refused before the body is read: 421 for a Host naming another computer,
// 403 for a post whose Origin is not the address it was sent to, 415 for a
// post whose Content-Type is not JSON. A client that names no Host, Origin or
// Content-Type (a program, not a browser page) is not refused for it.
std::optional<Response> cross_site_refusal(const Request& request, const HostNames& names);
// The same in two steps: the Host, then what a post carries.
std::optional<Response> host_refusal(const Request& request, const HostNames& names);
std::optional<Response> post_refusal(const Request& request);

// Adds what the answer lacks of `X-Content-Type-Options: nosniff` (every
// answer) and, on a page, `Content-Security-Policy: {policy}`.
void add_security_headers(Response& response, const char* policy);

}  // namespace korvel::http
