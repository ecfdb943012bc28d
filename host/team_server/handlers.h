#pragma once
#include "http/message.h"
#include "team_server/team_state.h"

// The handlers of the team server's JSON endpoints, one per endpoint; each
// takes the state lock only for its work on the state.
namespace korvel::team {

// Sign-in and sessions.
http::Response info(TeamCore& core);
http::Response salt(const http::Request& request, TeamCore& core);
http::Response join(const http::Request& request, TeamCore& core);
http::Response login(const http::Request& request, TeamCore& core);
http::Response logout(const http::Request& request, TeamCore& core);

// Published data and changes.
http::Response snapshot(const http::Request& request, TeamCore& core);
http::Response mutate(const http::Request& request, TeamCore& core);

}  // namespace korvel::team
