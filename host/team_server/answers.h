#pragma once
#include <cstdint>
#include <string>

#include "http/message.h"
#include "team_server/team_state.h"

// The shapes of the team server's answers and of what it reads from a body.
namespace korvel::team {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";
// A reader's change, refused from the head of its request.
inline constexpr const char* kReaderRefused = "Rôle Lecteur : accès strictement en lecture seule.";

// Compact JSON with members in ascending byte order.
http::Response json_answer(int status, const Json& value);
// {"ok":false,"erreur":message} with the error's status.
http::Response error_answer(const ApiError& error);
// The two refusals of a change made over a copy that is out of date, both
// 409 {"conflit":true,"ok":false,"revision":N,…}, which phones read to ask
// their user what to keep:
// the record changed since the version the phone read: "current" is the
// record as it now stands;
http::Response conflict_answer(std::uint64_t revision, const Json& current_record);
// the record was deleted since: "supprime":true, and no "current".
http::Response deleted_since_answer(std::uint64_t revision);
// 429 "Trop de tentatives : réessayez dans {n} s."
http::Response too_many_attempts(std::uint64_t wait_ms);
// A body that is not a JSON object counts as {}; nor does one holding more
// values than a phone ever sends.
Json body_object(const http::Request& request);

}  // namespace korvel::team
