#pragma once
#include <memory>

#include "team_server/http_core.h"
#include "team_server/team_state.h"

namespace korvel::team {

// Answers one request of a phone: OPTIONS, the seven JSON endpoints, the
// interface files (GET and HEAD), 405 for anything else.
http::Response route(const http::Request& request, TeamCore& core);

// The entry document with the marker that tells the interface it was loaded
// from the team server, or 404 when it is missing.
http::Response entry_document();

}  // namespace korvel::team
