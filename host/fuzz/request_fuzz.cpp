// Fuzz target: one raw request as a stranger on the Wi-Fi could send it, read
// by the HTTP core (head, percent-decoding, bearer, content length) and
// answered by the team server's router (JSON bodies, sessions, changes).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "team_server/endpoints.h"
#include "team_server/http_core.h"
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
  Fixture() : clock(std::make_shared<korvel::platform::ManualClock>(kNow)), core(clock), seed(template_state()) {}
  std::shared_ptr<korvel::platform::ManualClock> clock;
  korvel::team::TeamCore core;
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

  const std::size_t end = input.find("\r\n\r\n");
  const std::string_view head = end == std::string_view::npos ? input : input.substr(0, end + 4);
  korvel::http::Request request = korvel::http::parse_head(head);
  std::string_view body = input.substr(head.size());
  request.body = std::string(body.substr(0, request.content_length));
  // Half of the inputs carry a valid session, to reach the changes.
  if (size > 0 && (data[0] & 1) && request.bearer.empty()) request.bearer = kToken;

  fixture.core.state = fixture.seed;
  fixture.clock->set(kNow + (size > 1 ? data[1] : 0) * 7000);
  korvel::http::Response response = korvel::team::route(request, fixture.core);
  const std::string raw = korvel::http::serialize(response);
  if (raw.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  if (response.content_type.rfind("application/json", 0) == 0 && !Json::accept(response.body)) std::abort();
  return 0;
}
