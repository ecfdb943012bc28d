// Fuzz target: one connection as a stranger on the Wi-Fi could drive it. The
// bytes arrive in pieces of a size the input chooses and go through the
// connection's reader (head limit, head parsing, percent-decoding, bearer,
// content length), the team server's head check (body caps, the session
// before a change's body, attempt limits), the body limit it sets, then the
// router (JSON bodies, sessions, changes) and the writing of the answer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "http/message.h"
#include "http/reader.h"
#include "team_server/endpoints.h"
#include "team_server/team_state.h"

namespace {

using korvel::team::Json;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::uint64_t kNow = 1772874303042;

korvel::team::TeamState template_state() {
  korvel::team::TeamState state;
  auto account = [](const char* id, const char* identifiant, const char* role, bool actif, bool first) {
    return Json{
        {"id", id},        {"identifiant", identifiant}, {"role", role},           {"actif", actif},
        {"sel_hex", "ab"}, {"pin_hash_hex", "p"},        {"premier_acces", first}, {"mot_de_passe_hash_hex", ""}};
  };
  Json snapshot = {
      {"structure", {{"nomOrganisme", "Net"}}},
      {"comptes",
       {account("a", "awa", "gestionnaire", true, false), account("b", "yao", "operateur", true, true),
        account("c", "lea", "lecteur", false, false)}},
      {"invitations",
       {{{"code", "123456"}, {"statut", "active"}, {"collaborateur_id", "b"}, {"expire_le_ms", kNow + 1000}},
        {{"code", "654321"}, {"statut", "active"}, {"identifiant", "AWA"}, {"expire_le_ms", 5}}}},
      {"tables", {{"t", {{{"id", "r1"}, {"version_enregistrement", 3}}}}}},
      {"tombstones", {{{"table", "t"}, {"id", "r0"}}}},
  };
  korvel::team::apply_snapshot(state, snapshot);
  korvel::team::open_session(state, state.comptes[0], "Téléphone", kToken, kNow);
  return state;
}

struct Fixture {
  Fixture() : clock(std::make_shared<korvel::platform::ManualClock>(kNow)), seed(template_state()) {}
  std::shared_ptr<korvel::platform::ManualClock> clock;
  korvel::team::TeamState seed;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The state file would be written at each sign-in or change: point it at a
  // folder that cannot be created so the fuzzer never touches the disk.
  setenv("LOCALAPPDATA", "/proc/korvel-fuzz-sans-fichier", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  (void)korvel::http::percent_decode(input.substr(0, 512));
  (void)korvel::http::parse_content_length(input.substr(0, 32));
  if (size < 2) return 0;

  // A fresh core for each input: attempt counts do not carry over.
  fixture.clock->set(kNow + data[1] * 7000);
  korvel::team::TeamCore core(fixture.clock);
  core.state = fixture.seed;
  // Half of the inputs carry a valid session, to reach the changes.
  const bool with_session = data[0] & 1;
  const std::size_t piece = 1 + (data[0] >> 1);
  std::string_view rest = input.substr(2);

  korvel::http::RequestReader reader;
  std::optional<korvel::http::Response> response;
  auto status = korvel::http::RequestReader::Status::NeedMore;
  std::size_t body_most = korvel::http::kMaxBody;
  // What the reader may hold: the head buffer while the head comes; then the
  // request line and the bearer (the decoded path may hold up to twice its
  // length) and the body up to its limit (its first piece whole).
  auto within_bound = [&] {
    const std::size_t most =
        reader.head_read() ? 3 * korvel::http::kMaxLine + 256 + std::max(body_most, piece) : korvel::http::kMaxHead + 1;
    return reader.held_bytes() <= most;
  };
  while (!rest.empty() && status == korvel::http::RequestReader::Status::NeedMore) {
    status = reader.feed(rest.substr(0, piece));
    rest.remove_prefix(std::min(piece, rest.size()));
    if (!within_bound()) std::abort();
    if (status == korvel::http::RequestReader::Status::HeadReady) {
      korvel::http::Request& request = reader.request();
      if (with_session && request.bearer.empty()) request.bearer = kToken;
      request.peer = "192.168.1." + std::to_string(data[1]);
      korvel::http::HeadDecision decision = korvel::team::check_head(request, core);
      if (decision.answer) {
        response = std::move(decision.answer);
        break;
      }
      body_most = decision.max_body;
      status = reader.body_limit(decision.max_body);
      if (reader.request().body.size() > decision.max_body || !within_bound()) std::abort();
    }
  }
  if (status == korvel::http::RequestReader::Status::Reject) return 0;
  // The input ended: a head read is processed with the body as received.
  if (!response && reader.head_read()) response = korvel::team::route(reader.request(), core);
  if (!response) return 0;
  const std::string raw = korvel::http::serialize(*response);
  if (raw.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  if (response->content_type.rfind("application/json", 0) == 0 && !Json::accept(response->whole_body())) std::abort();
  return 0;
}
