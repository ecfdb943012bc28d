#pragma once
#include <string_view>
#include <variant>

#include "http/message.h"
#include "team_server/team_state.h"

// The published data as a phone reads it. Its answer carries the phone's
// checkpoint as a strong ETag; a phone whose copy is current (If-None-Match)
// gets 304 and no body; one that names its checkpoint (`depuis`) gets only
// the records changed since, or the whole snapshot when this run cannot tell
// (another run of the host, changes no longer kept, too many of them). The
// whole snapshot goes compressed to a phone that accepts gzip, assembled from
// the published texts deflated once; without these headers the answer is the
// plain whole snapshot.
namespace korvel::team {

std::variant<http::Response, ApiError> snapshot_answer(const http::Request& request, TeamCore& core);

// Whether an If-None-Match value names this entity tag (weak comparison, "*" included).
bool names_tag(std::string_view if_none_match, std::string_view tag);

}  // namespace korvel::team
