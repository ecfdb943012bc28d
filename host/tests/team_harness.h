#pragma once
// A team server started on a real socket of 127.0.0.1, with a clock the test
// moves, its state file in a temporary folder, and helpers to speak to it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "commands/registry.h"
#include "team_server/proof.h"
#include "team_server/server.h"
#include "test_support.h"

namespace korvel::team::testing {

using korvel::testing::raw_exchange;
using korvel::testing::ScopedEnv;
using korvel::testing::TempDir;

inline constexpr std::uint64_t kStart = 1772874303042;  // 2026-03-07T09:05:03.042Z

// status stays 0 when the reply has no complete head, which is how a test recognises a connection
// closed without an answer.
struct Answer {
  std::string raw;
  int status = 0;
  std::string head;
  std::string body;
  Json json;
};

inline Answer parse_answer(const std::string& raw) {
  Answer answer;
  answer.raw = raw;
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.head = raw.substr(0, end + 4);
  answer.body = raw.substr(end + 4);
  // "HTTP/1.1 " is nine characters long, so the three digits of the status start at index 9.
  if (raw.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(raw.substr(9, 3));
  // The last argument turns exceptions off: a body that is not JSON gives a discarded value, and
  // the test can still look at status and raw.
  answer.json = Json::parse(answer.body, nullptr, false);
  return answer;
}

// The hashes are derived from the id so that login() can rebuild them: c-yao gets pin-c-yao and
// mdp-c-yao.
inline Json account(const std::string& id, const std::string& identifiant, const std::string& role, bool actif = true) {
  return Json{{"id", id},
              {"identifiant", identifiant},
              {"nom_complet", "Nom " + identifiant},
              {"role", role},
              {"actif", actif},
              {"sel_hex", "5e1" + id},
              {"pin_hash_hex", "pin-" + id},
              {"mot_de_passe_hash_hex", "mdp-" + id},
              {"premier_acces", false}};
}

// Holds an exclusive lock on a file for the life of the object: tests that
// need the fixed ports 47820 and above run one at a time even when CTest
// runs several test processes at once.
class FixedPortsLock {
 public:
  FixedPortsLock();
  ~FixedPortsLock();
  FixedPortsLock(const FixedPortsLock&) = delete;
  FixedPortsLock& operator=(const FixedPortsLock&) = delete;

 private:
  std::intptr_t handle_ = -1;
};

class TeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the server exists, one variable for Windows and one for Linux, so that the state
    // file lands in the temporary folder on both.
    env_.set("LOCALAPPDATA", data_.path().string());
    env_.set("XDG_DATA_HOME", data_.path().string());
    clock_ = std::make_shared<platform::ManualClock>(kStart);
    server_ = std::make_unique<TeamServer>(clock_);
    register_team_commands(registry_, *server_);
  }
  // Stops whichever server server_ holds by then, including one that a test put there and never
  // started.
  void TearDown() override { server_->stop(); }

  // 65535 leaves no port to try in the fixed range: the system picks one,
  // so tests running side by side never compete for 47820.
  Json start(const Json& snapshot = base_snapshot(), std::uint16_t port = 65535) {
    auto result = registry_.invoke("demarrer_serveur_wifi", {{"port", port}, {"snapshotJson", snapshot.dump()}});
    // A macro that returns from the function cannot be used where a value is returned, so the
    // failure is recorded and the caller gets null.
    if (auto* failure = std::get_if<commands::Failure>(&result)) {
      ADD_FAILURE() << failure->message;
      return nullptr;
    }
    // The command answers with a string that itself holds JSON, hence the second parse.
    Json status = Json::parse(std::get<Json>(result).get<std::string>());
    port_ = status["port"].get<std::uint16_t>();
    return status;
  }

  // A refusal comes back as {"echec": message} instead of failing the test, so a test can check
  // the message.
  Json command(const std::string& name, const Json& args = Json::object()) {
    auto result = registry_.invoke(name, args);
    if (auto* failure = std::get_if<commands::Failure>(&result)) return Json{{"echec", failure->message}};
    const Json& value = std::get<Json>(result);
    return value.is_string() ? Json::parse(value.get<std::string>()) : value;
  }

  Json publish(const Json& snapshot) { return command("maj_snapshot_wifi", {{"snapshotJson", snapshot.dump()}}); }
  Json pull() { return command("tirer_mutations_wifi"); }

  Answer send(const std::string& raw) { return parse_answer(raw_exchange(port_, raw)); }

  Answer request(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& token = "") {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty())
      raw += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "\r\n" + body;
    return send(raw);
  }
  Answer post(const std::string& path, const Json& body, const std::string& token = "") {
    // Even an empty object is sent as the two bytes {}, so a Content-Length always goes out.
    return request("POST", path, body.dump(), token);
  }

  // A sign-in body as a phone sends it: `body` names the values the phone
  // derives (`pin_hash_hex`, `mot_de_passe_hash_hex`); they are replaced by
  // their proofs over `challenge`.
  static Json with_proofs(Json body, const std::string& challenge) {
    const std::string who = body.value("identifiant", "");
    // A value that is not a text goes as it is, as a proof of the wrong type.
    auto proof = [&](const char* member, const char* what) -> Json {
      const Json value = body.contains(member) ? body[member] : Json("");
      body.erase(member);
      if (!value.is_string() || value.get<std::string>().empty()) return value;
      return korvel::team::sign_in_proof(value.get<std::string>(), what, challenge, who);
    };
    body["preuve_pin"] = proof("pin_hash_hex", "pin");
    body["preuve_mot_de_passe"] = proof("mot_de_passe_hash_hex", "mot_de_passe");
    body["defi"] = challenge;
    return body;
  }
  // The challenge the salt look-up gives for `who` ("" when it gives none).
  std::string challenge_for(const std::string& who) {
    std::string query;
    for (char c : who) query += c == ' ' ? std::string("%20") : std::string(1, c);
    Answer salt = request("GET", "/api/wifi/salt?identifiant=" + query);
    return salt.json.is_object() ? salt.json.value("defi", "") : "";
  }
  // Signs in as a phone does: a challenge, then the body with its proofs.
  Answer sign_in(const Json& body) {
    return post("/api/wifi/login", with_proofs(body, challenge_for(body.value("identifiant", ""))));
  }

  // Signs in an account of base_snapshot() and returns the session token.
  std::string login(const std::string& who, const std::string& label = "Téléphone") {
    Answer answer = sign_in({{"identifiant", who},
                             {"pin_hash_hex", "pin-" + id_of(who)},
                             {"mot_de_passe_hash_hex", "mdp-" + id_of(who)},
                             {"device_label", label}});
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.json.value("token", "");
  }

  Answer upsert(const std::string& token, const std::string& op, const Json& record,
                std::optional<std::uint64_t> base = std::nullopt, const std::string& table = "contrats_nettoyage") {
    Json body = {{"op_uuid", op}, {"type", "upsert"}, {"table", table}, {"record", record}};
    // Tests presence, not value: a base of 0 is sent, while nullopt leaves the field out.
    if (base) body["base_version"] = *base;
    return post("/api/wifi/mutate", body, token);
  }

  // Expects lower case: "Awa" would give c-Awa, an id that no account of base_snapshot() has.
  static std::string id_of(const std::string& who) {
    if (who == "awa") return "c-awa";
    if (who == "yao") return "c-yao";
    if (who == "lea") return "c-lea";
    if (who == "kofi") return "c-kofi";
    return "c-" + who;
  }

  // base_snapshot() plus `count` operator accounts "dev0", "dev1"…, for tests
  // where many phones each sign in to an account of their own (an account has
  // at most three live sessions).
  static Json snapshot_with_devices(int count) {
    Json snapshot = base_snapshot();
    for (int i = 0; i < count; ++i) {
      snapshot["comptes"].push_back(account("c-dev" + std::to_string(i), "dev" + std::to_string(i), "operateur"));
    }
    return snapshot;
  }
  static Json base_snapshot() {
    return Json{
        {"app_nom", "KORVEL Lustrado"},
        {"app_version", "1.0.1"},
        {"identifiant_paquet", "com.korvel.lustrado"},
        {"structure", {{"nomOrganisme", "Net Éclat SARL"}, {"devise", "FCFA"}}},
        {"comptes",
         {account("c-awa", "Awa", "gestionnaire"), account("c-yao", "yao", "operateur"),
          account("c-lea", "lea", "lecteur"), account("c-kofi", "kofi", "operateur", false)}},
        {"invitations", Json::array()},
        {"tables",
         {{"contrats_nettoyage",
           {{{"id", "r1"},
             {"client", "Banque Atlantique"},
             {"version_enregistrement", 5},
             {"cree_le", "2026-01-02T08:00:00.000Z"}}}}}},
        {"tombstones", Json::array()},
    };
  }

  std::filesystem::path state_file() const {
    return data_.path() / "KORVEL" / "com.korvel.lustrado" / "wifi_state.json";
  }

  // Members are destroyed in reverse order: registry_ goes before server_, and server_ before env_
  // and data_.
  TempDir data_;
  ScopedEnv env_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::unique_ptr<TeamServer> server_;
  commands::Registry registry_;
  std::uint16_t port_ = 0;
};

}  // namespace korvel::team::testing
