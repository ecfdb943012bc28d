#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "team_harness.h"

namespace korvel::team::testing {
namespace {

// What a phone was told was saved stays until the principal keeps it, and
// what the owner decided stands, whatever happens to the process in between.
class TeamDurabilityTest : public TeamTest {
 protected:
  // A new process: fresh memory, the same state file, the server not started
  // (the principal pulls at application start whether sharing runs or not).
  void restart() {
    server_->stop();
    server_ = std::make_unique<TeamServer>(clock_);
    server_->set_package("com.korvel.lustrado");
    register_team_commands(registry_, *server_);
  }
  Json pull_after(std::uint64_t acknowledged) { return command("tirer_mutations_wifi", {{"acquitte", acknowledged}}); }
  static std::vector<std::string> ops(const Json& pulled) {
    std::vector<std::string> list;
    for (const auto& entry : pulled["mutations"]) list.push_back(entry.value("op_uuid", ""));
    return list;
  }
  static std::uint64_t highest_rank(const Json& pulled) {
    std::uint64_t highest = 0;
    for (const auto& entry : pulled["mutations"]) highest = std::max(highest, entry["rang"].get<std::uint64_t>());
    return highest;
  }
  Answer salt(const std::string& who) { return request("GET", "/api/wifi/salt?identifiant=" + who); }
};

TEST_F(TeamDurabilityTest, AcceptedChangeOutlivesTheProcessUntilAcknowledged) {
  start();
  const std::string token = login("yao");
  ASSERT_EQ(upsert(token, "op-1", {{"id", "n1"}, {"client", "Hôtel Ivoire"}}).status, 200);
  // Stopped with no pull, then the window closed.
  command("arreter_serveur_wifi");
  restart();
  Json first = pull_after(0);
  ASSERT_EQ(ops(first), std::vector<std::string>{"op-1"});
  EXPECT_EQ(first["mutations"][0]["utilisateur"], "yao");
  EXPECT_EQ(first["mutations"][0]["record"]["client"], "Hôtel Ivoire");
  // That answer never reached the principal's database: offered again after
  // another restar
  restart();
  Json again = pull_after(0);
  ASSERT_EQ(ops(again), std::vector<std::string>{"op-1"});
  const std::uint64_t kept = highest_rank(again);
  EXPECT_TRUE(ops(pull_after(kept)).empty());
  restart();
  EXPECT_TRUE(ops(pull_after(kept)).empty());
  // The phone sending it again is answered idempotent and nothing is queued twice.
  start();
  const std::string again_token = login("yao");
  EXPECT_EQ(upsert(again_token, "op-1", {{"id", "n1"}}).json["idempotent"], true);
  EXPECT_TRUE(ops(pull_after(kept)).empty());
}

TEST_F(TeamDurabilityTest, AnsweredChangeSurvivesSigkillOfTheServerProcess) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Forked before any thread runs in this process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    start();
    const std::uint16_t port = port_;
    if (::write(pipe_fds[1], &port, sizeof port) != sizeof port) ::_exit(2);
    for (;;) ::pause();
  }
  ::close(pipe_fds[1]);
  std::uint16_t port = 0;
  ASSERT_EQ(::read(pipe_fds[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  ::close(pipe_fds[0]);
  port_ = port;
  const std::string token = login("awa");
  const Answer accepted = upsert(token, "op-kill", {{"id", "k1"}, {"client", "SIB"}});
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  ASSERT_TRUE(WIFSIGNALED(status));

  restart();
  Json pulled = pull_after(0);
  ASSERT_EQ(ops(pulled), std::vector<std::string>{"op-kill"});
  EXPECT_EQ(pulled["mutations"][0]["utilisateur"], "Awa");
  // And the restarted server still shows it to the phones until the principal
  // publishes a snapshot holding i
  start();
  const Answer read = request("GET", "/api/wifi/snapshot", "", login("awa"));
  const Json& records = read.json["tables"]["contrats_nettoyage"];
  EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const Json& r) { return r["id"] == "k1"; }));
}

TEST_F(TeamDurabilityTest, RanksNeverGoBackWhenTheClockIsSetBackAcrossARestart) {
  start();
  upsert(login("awa"), "op-1", {{"id", "a"}});
  const std::uint64_t first = highest_rank(pull_after(0));
  restart();
  clock_->set(kStart - 86400000);
  start();
  upsert(login("awa"), "op-2", {{"id", "b"}});
  Json pulled = pull_after(first);
  ASSERT_EQ(ops(pulled), std::vector<std::string>{"op-2"});
  EXPECT_GT(highest_rank(pulled), first);
}

TEST_F(TeamDurabilityTest, UnacknowledgedChangesStayVisibleOverAnOlderSnapshot) {
  start();
  const std::string token = login("awa");
  upsert(token, "op-1", {{"id", "r1"}, {"client", "Changé"}}, 5);
  pull_after(0);  // handed out, not yet kept
  publish(base_snapshot());
  const std::string read_token = login("yao");
  Answer read = request("GET", "/api/wifi/snapshot", "", read_token);
  EXPECT_EQ(read.json["tables"]["contrats_nettoyage"][0]["client"], "Changé");
  // A snapshot that already holds a later version wins over the change.
  Json later = base_snapshot();
  later["tables"]["contrats_nettoyage"][0]["version_enregistrement"] = 9;
  later["tables"]["contrats_nettoyage"][0]["client"] = "Propriétaire";
  publish(later);
  read = request("GET", "/api/wifi/snapshot", "", read_token);
  EXPECT_EQ(read.json["tables"]["contrats_nettoyage"][0]["client"], "Propriétaire");
}

// A 15-minute invitation of the principal, not used yet.
Json invitation(const std::string& code, const std::string& who) {
  return Json{{"code", code},
              {"statut", "active"},
              {"expire_le_ms", kStart + 900000},
              {"collaborateur_id", "c-" + who},
              {"identifiant", who}};
}

// A first access on the server, then snapshots the principal built before it
// took it: the new credentials stay, and are offered at every pull until the
// principal's list carries them.
class TeamMergeTest : public TeamDurabilityTest {
 protected:
  Json owner_snapshot() {
    Json snapshot = base_snapshot();
    snapshot["comptes"][1]["premier_acces"] = true;
    snapshot["invitations"] = Json::array({invitation("123456", "yao")});
    return snapshot;
  }
  // Yao joins with the code and sets new credentials.
  std::string first_access() {
    EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "123456"}}).status, 200);
    Answer answer = sign_in({{"identifiant", "yao"},
                             {"pin_hash_hex", "pin-c-yao"},
                             {"mot_de_passe_hash_hex", "mdp-c-yao"},
                             {"code_invite", "123456"},
                             {"nouveau_sel_hex", "5e12"},
                             {"nouveau_pin_hash_hex", "pin2"},
                             {"nouveau_mdp_hash_hex", "mdp2"}});
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.json.value("token", "");
  }
  Answer login_with(const std::string& pin, const std::string& password) {
    return sign_in({{"identifiant", "yao"}, {"pin_hash_hex", pin}, {"mot_de_passe_hash_hex", password}});
  }
};

TEST_F(TeamMergeTest, FirstAccessStaysUntilThePrincipalCarriesIt) {
  start(owner_snapshot());
  first_access();
  for (int cycle = 0; cycle < 3; ++cycle) {
    publish(owner_snapshot());  // built before the pull landed
    EXPECT_EQ(salt("yao").json["sel_hex"], "5e12");
    EXPECT_EQ(login_with("pin-c-yao", "mdp-c-yao").status, 401);  // the initial PIN never works again
    EXPECT_EQ(login_with("pin2", "mdp2").status, 200);
    Json pulled = pull_after(0);
    ASSERT_TRUE(pulled["comptes_maj"].is_array());
    ASSERT_EQ(pulled["comptes_maj"].size(), 1u);
    EXPECT_EQ(pulled["comptes_maj"][0], Json({{"id", "c-yao"},
                                              {"sel_avant", "5e1c-yao"},
                                              {"sel_hex", "5e12"},
                                              {"pin_hash_hex", "pin2"},
                                              {"mot_de_passe_hash_hex", "mdp2"},
                                              {"premier_acces", false}}));
    EXPECT_EQ(pulled["invitations_maj"], Json::array({Json{{"code", "123456"}, {"statut", "consommee"}}}));
  }
  // Survives a restart of the host as well.
  restart();
  start(owner_snapshot());
  EXPECT_EQ(salt("yao").json["sel_hex"], "5e12");
  EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "123456"}}).json["erreur"], "Cette invitation a déjà été utilisée.");

  // The principal took them: nothing more to offer.
  Json taken = owner_snapshot();
  taken["comptes"][1].update(
      Json{{"sel_hex", "5e12"}, {"pin_hash_hex", "pin2"}, {"mot_de_passe_hash_hex", "mdp2"}, {"premier_acces", false}});
  taken["invitations"][0]["statut"] = "consommee";
  publish(taken);
  Json pulled = pull_after(0);
  EXPECT_TRUE(pulled["comptes_maj"].is_null());
  EXPECT_TRUE(pulled["invitations_maj"].is_null());

  // Later the owner gives new initial credentials: they are the server's.
  Json reset = owner_snapshot();
  reset["comptes"][1]["sel_hex"] = "5e13";
  reset["comptes"][1]["pin_hash_hex"] = "pin3";
  reset["comptes"][1]["mot_de_passe_hash_hex"] = "mdp3";
  publish(reset);
  EXPECT_EQ(salt("yao").json["sel_hex"], "5e13");
  EXPECT_EQ(salt("yao").json["premier_acces"], true);
}

TEST_F(TeamMergeTest, OwnerCredentialsSetDuringAPendingFirstAccessWin) {
  start(owner_snapshot());
  first_access();
  Json reset = owner_snapshot();
  reset["comptes"][1]["sel_hex"] = "5e13";
  publish(reset);
  EXPECT_EQ(salt("yao").json["sel_hex"], "5e13");
  EXPECT_TRUE(pull_after(0)["comptes_maj"].is_null());
}

// One owner action published by the cycle that follows a first access the
// principal has not taken ye After three cycles the action stands on the
// server.
TEST_F(TeamMergeTest, OwnerActionsDuringACycleStand) {
  struct Race {
    const char* name;
    std::function<void(Json&)> act;
    std::function<void(const std::string& yao_token)> check;
  };
  const std::vector<Race> races = {
      {"revoke", [](Json& s) { s["comptes"][1]["actif"] = false; },
       [this](const std::string& token) {
         EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", token).status, 401);
         EXPECT_EQ(login_with("pin2", "mdp2").status, 403);
       }},
      {"role", [](Json& s) { s["comptes"][1]["role"] = "lecteur"; },
       [this](const std::string& token) {
         Answer refused = upsert(token, "op-role", {{"id", "r9"}});
         EXPECT_EQ(refused.status, 403);
         EXPECT_EQ(refused.json["erreur"], "Rôle Lecteur : accès strictement en lecture seule.");
       }},
      {"invite", [](Json& s) { s["invitations"].push_back(invitation("654321", "lea")); },
       [this](const std::string&) {
         EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "654321"}}).status, 200);
       }},
      {"create collaborator",
       [](Json& s) {
         s["comptes"].push_back(account("c-nouveau", "nouveau", "operateur"));
         s["invitations"].insert(s["invitations"].begin(), invitation("111111", "nouveau"));
       },
       [this](const std::string&) {
         EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "111111"}}).status, 200);
         EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "123456"}}).json["erreur"],
                   "Cette invitation a déjà été utilisée.");
       }},
  };
  for (const auto& race : races) {
    SCOPED_TRACE(race.name);
    restart();
    std::filesystem::remove(state_file());
    restart();
    start(owner_snapshot());
    const std::string token = first_access();
    Json owner = owner_snapshot();  // still the old credentials: the pull has not landed
    race.act(owner);
    for (int cycle = 0; cycle < 3; ++cycle) {
      pull_after(0);
      publish(owner);
    }
    race.check(token);
  }
}

}  // namespace
}  // namespace korvel::team::testing
