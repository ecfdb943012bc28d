/*
 * Builds the HTTP answers the endpoints send; each of them ends in json_answer, which sets the
 * content type and serialises the value. Both 409 answers start from one shared body and add their
 * own member to it, so phones find the same base fields in either.
 */
#include "team_server/answers.h"

namespace korvel::team {

http::Response json_answer(int status, const Json& value) {
  http::Response response;
  response.status = status;
  response.content_type = kJsonType;
  response.body = dump(value);
  return response;
}

http::Response error_answer(const ApiError& error) {
  return json_answer(error.status, Json{{"ok", false}, {"erreur", error.message}});
}

namespace {

Json conflict(std::uint64_t revision, const char* message) {
  return Json{{"ok", false}, {"conflit", true}, {"erreur", message}, {"revision", revision}};
}

}  // namespace

http::Response conflict_answer(std::uint64_t revision, const Json& current_record) {
  Json answer = conflict(revision, "Conflit de version : cette fiche a été modifiée ailleurs.");
  answer["current"] = current_record;
  return json_answer(409, answer);
}

http::Response deleted_since_answer(std::uint64_t revision) {
  Json answer = conflict(revision, "Conflit : cette fiche a été supprimée entre-temps sur un autre appareil.");
  answer["supprime"] = true;
  return json_answer(409, answer);
}

http::Response too_many_attempts(std::uint64_t wait_ms) {
  return error_answer({429, too_many_attempts_message(wait_ms)});
}

// Callers need no path for a parse error: given {}, mutate finds table and op_uuid empty and
// answers 400 once session and role are accepted.
Json body_object(const http::Request& request) {
  auto parsed = parse_json(request.body, nullptr, kMaxNetworkJsonElements);
  if (parsed && parsed->is_object()) return std::move(*parsed);
  return Json::object();
}

}  // namespace korvel::team
