#pragma once
#include <memory>
#include <string>

#include "http/message.h"
#include "team_server/team_state.h"

namespace korvel::team {

// Answers one request of a phone: OPTIONS, the seven JSON endpoints, the
// interface files (GET and HEAD), 405 for anything else.
http::Response route(const http::Request& request, TeamCore& core);

// Bodies read at most, per endpoint: a change may carry a large record, but
// only once its bearer token is known; everything else fits in a few KiB.
inline constexpr std::size_t kSmallBodyLimit = 8192;

// Looked at once the head is read, before the body: a body larger than its
// endpoint takes is refused (413), a change without a valid session is
// refused before its body is read, a change whose body would take the bodies
// in flight past their budget is answered 503 with a Retry-After, and an
// address that must wait after too many failed attempts is told so (429).
http::HeadDecision check_head(const http::Request& request, TeamCore& core);

// The team server's service for the HTTP core.
http::Service service(std::shared_ptr<TeamCore> core);

// The entry document with the marker that tells the interface it was loaded
// from the team server, or 404 when it is missing.
http::Response entry_document();

// GET and HEAD of anything that is not an endpoint: the interface files, the
// entry document for "/", /rejoindre-equipe and extension-less paths.
http::Response static_file(const std::string& path);

}  // namespace korvel::team
