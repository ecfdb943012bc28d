#include <algorithm>
#include <string>

#include "team_server/answers.h"
#include "team_server/endpoints.h"

namespace korvel::team {

namespace {

// A change that would take the bodies in flight past their budget: the phone
// keeps it and sends it again after this many seconds.
constexpr int kChangesBusyRetrySeconds = 5;
constexpr const char* kChangesBusy =
    "Appareil maître occupé : trop de modifications en cours de réception. L'opération sera renvoyée dans quelques "
    "secondes.";

}  // namespace

http::HeadDecision check_head(const http::Request& request, TeamCore& core) {
  http::HeadDecision decision;
  if ((decision.answer = http::cross_site_refusal(request, core.host_names))) return decision;
  const bool post = request.method == "POST";
  if (post && request.path == "/api/wifi/mutate") {
    // The token first: a stranger's body is never read.
    {
      std::lock_guard guard(core.lock);
      auto checked = check_session(core.state, request.bearer, core.now());
      if (auto* error = std::get_if<ApiError>(&checked)) {
        decision.answer = error_answer(*error);
        return decision;
      }
      // A reader changes nothing: refused before its body takes any of the
      // budget the other phones' changes share.
      if (text_member(std::get<AcceptedSession>(checked).account, "role", "lecteur") == "lecteur") {
        decision.answer = error_answer({403, kReaderRefused});
        return decision;
      }
    }
    // Then its share of the bodies in flight, held until its body is read
    // and its answer built, or its connection ends.
    decision.keep = core.change_bodies.take(std::min<std::uint64_t>(request.content_length, decision.max_body));
    if (!decision.keep) {
      decision.answer = error_answer({503, kChangesBusy});
      decision.answer->extra_headers.emplace_back("Retry-After", std::to_string(kChangesBusyRetrySeconds));
    }
    return decision;
  }
  decision.max_body = kSmallBodyLimit;
  if (request.content_length > kSmallBodyLimit) {
    decision.answer = error_answer({413, "Requête trop volumineuse."});
    return decision;
  }
  if (post && request.path == "/api/wifi/login") {
    if (auto wait = core.sign_in_by_address.wait_ms(request.peer, core.now()))
      decision.answer = too_many_attempts(wait);
  } else if (post && request.path == "/api/wifi/rejoindre") {
    if (auto wait = core.invitation_by_address.wait_ms(request.peer, core.now())) {
      decision.answer = too_many_attempts(wait);
    }
  }
  return decision;
}

}  // namespace korvel::team
