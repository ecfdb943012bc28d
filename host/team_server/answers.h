#pragma once
#include <cstdint>
#include <string>

#include "http/message.h"
#include "team_server/team_state.h"

// The shapes of the team server's answers and of what it reads from a body.
namespace korvel::team {

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

// Compact JSON with members in ascending byte order.
http::Response json_answer(int status, const Json& value);
// {"ok":false,"erreur":message} with the error's status.
http::Response error_answer(const ApiError& error);
// 429 "Trop de tentatives : réessayez dans {n} s."
http::Response too_many_attempts(std::uint64_t wait_ms);
// A body that is not a JSON object counts as {}; nor does one holding more
// values than a phone ever sends.
Json body_object(const http::Request& request);

}  // namespace korvel::team
