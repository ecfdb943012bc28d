#include <sys/stat.h>

#include "platform/secret.h"
#include "team_harness.h"
#include "team_server/token.h"

namespace korvel::team::testing {
namespace {

class TeamSessionTest : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    start();
  }
  Answer read(const std::string& token) { return request("GET", "/api/wifi/snapshot", "", token); }
};

TEST_F(TeamSessionTest, IdleForFiveMinutesEndsTheSession) {
  const std::string token = login("awa");
  clock_->advance(299000);
  EXPECT_EQ(read(token).status, 200);
  clock_->advance(299000);  // 4 min 59 s after the last request: still open
  EXPECT_EQ(read(token).status, 200);
  clock_->advance(301000);
  Answer idle = read(token);
  EXPECT_EQ(idle.status, 401);
  EXPECT_EQ(idle.json["erreur"], "Session expirée après 5 minutes d'inactivité.");
  clock_->advance(1);
  EXPECT_EQ(read(token).json["erreur"], "Session révoquée par le Propriétaire.");
}

TEST_F(TeamSessionTest, LiveSessionsLeaveOutIdleOnesWithoutRevokingThem) {
  const std::string token = login("awa");
  clock_->advance(300001);
  EXPECT_TRUE(command("etat_serveur_wifi")["sessions"].empty());
  EXPECT_TRUE(pull()["sessions"].empty());
  clock_->set(kStart + 300000);  // the clock moved back: idle again within limits
  EXPECT_EQ(read(token).status, 200);
}

TEST_F(TeamSessionTest, TwentyFourHoursEndTheSessionEvenWhenActive) {
  const std::string token = login("awa");
  for (int minute = 1; minute <= 1440; ++minute) {
    clock_->advance(60000);
    ASSERT_EQ(read(token).status, 200) << minute;  // the last one at exactly 24 hours
  }
  clock_->advance(1);
  Answer answer = read(token);
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.json["erreur"], "Session expirée (durée maximale de 24 heures atteinte).");
  EXPECT_EQ(read(token).json["erreur"], "Session révoquée par le Propriétaire.");
}

TEST_F(TeamSessionTest, AccountMadeInactiveIsRevokedAtTheNextSnapshot) {
  const std::string yao = login("yao");
  const std::string awa = login("awa");
  Json snapshot = base_snapshot();
  snapshot["comptes"][1]["actif"] = false;
  publish(snapshot);
  Json live = command("etat_serveur_wifi")["sessions"];
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]["token"], awa);
  EXPECT_EQ(read(yao).json["erreur"], "Session révoquée par le Propriétaire.");
  // Reactivated: a revoked session is never reopened.
  publish(base_snapshot());
  EXPECT_EQ(read(yao).status, 401);
}

TEST_F(TeamSessionTest, AccountRemovedAtTheNextSnapshot) {
  const std::string yao = login("yao");
  Json snapshot = base_snapshot();
  snapshot["comptes"].erase(1);
  publish(snapshot);
  EXPECT_EQ(read(yao).json["erreur"], "Session révoquée par le Propriétaire.");
}

TEST_F(TeamSessionTest, AccountChecksAtEachRequest) {
  const std::string yao = login("yao");
  // A first access waiting to be pulled never holds back the owner's list:
  // the session is checked against the account at the request.
  Json snapshot = base_snapshot();
  snapshot["comptes"][0]["premier_acces"] = true;
  publish(snapshot);
  sign_in({{"identifiant", "awa"},
           {"pin_hash_hex", "pin-c-awa"},
           {"mot_de_passe_hash_hex", "mdp-c-awa"},
           {"nouveau_sel_hex", "s"},
           {"nouveau_pin_hash_hex", "p"},
           {"nouveau_mdp_hash_hex", "m"}});
  Json without_yao = base_snapshot();
  without_yao["comptes"].erase(1);
  publish(without_yao);
  EXPECT_EQ(read(yao).json["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_TRUE(pull()["comptes_maj"].is_array());
  Json inactive = base_snapshot();
  inactive["comptes"][1]["actif"] = "true";  // only the boolean true is active
  publish(inactive);
  EXPECT_EQ(read(yao).json["erreur"], "Session révoquée par le Propriétaire.");
}

TEST_F(TeamSessionTest, RevokeCommandEndsOneDevice) {
  const std::string phone = login("awa", "Téléphone");
  const std::string tablet = login("awa", "Tablette");
  EXPECT_TRUE(command("revoquer_session_wifi", {{"token", phone}}).is_null());
  EXPECT_EQ(read(phone).json["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(read(tablet).status, 200);
  EXPECT_TRUE(command("revoquer_session_wifi", {{"token", ""}}).is_null());
  EXPECT_EQ(command("etat_serveur_wifi")["sessions"].size(), 1u);
}

TEST_F(TeamSessionTest, StateFileIsPrivateAndComplete) {
  const std::string token = login("awa");
  upsert(token, "op-1", {{"id", "r7"}});
  command("revoquer_session_wifi", {{"token", token}});
  struct stat info {};
  ASSERT_EQ(::stat(state_file().string().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  Json file = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(file["applied_op_uuids"], Json::array({"op-1"}));
  EXPECT_EQ(file["revision"], 3);
  ASSERT_EQ(file["sessions"].size(), 1u);
  EXPECT_EQ(file["sessions"][0]["revoquee"], true);
  // Compact, members in byte order; no temporary file left beside it.
  EXPECT_EQ(korvel::testing::read_all(state_file()), file.dump());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(state_file().parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(TeamSessionTest, RestartKeepsOpenSessionsAndRevision) {
  const std::string kept = login("awa");
  const std::string revoked = login("yao");
  upsert(kept, "op-1", {{"id", "r7"}});
  command("revoquer_session_wifi", {{"token", revoked}});
  command("arreter_serveur_wifi");

  // A new process: fresh state, same file.
  server_ = std::make_unique<TeamServer>(clock_);
  register_team_commands(registry_, *server_);
  clock_->advance(120000);
  Json status = start();
  // The file's 3, then the snapshot: phones see that something new was published.
  EXPECT_EQ(status["revision"], 4);
  ASSERT_EQ(status["sessions"].size(), 1u);
  EXPECT_EQ(status["sessions"][0]["token"], kept);
  EXPECT_EQ(read(kept).status, 200);
  // revoked before the restart, and told so after it
  EXPECT_EQ(read(revoked).json["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(upsert(kept, "op-1", {{"id", "r7"}}).json["idempotent"], true);
}

TEST_F(TeamSessionTest, SharingStartedAgainStillKnowsTheChangesAcceptedSinceTheFileWasWritten) {
  const std::string token = login("awa");
  // accepted into the journal only; the state file was last written at sign-in
  EXPECT_EQ(upsert(token, "op-1", {{"id", "r7"}}).status, 200);
  command("arreter_serveur_wifi");
  start();
  // the phone never heard the answer and sends it again: a repeat, not a second change
  Answer again = upsert(token, "op-1", {{"id", "r7"}});
  EXPECT_EQ(again.json["idempotent"], true);
  EXPECT_EQ(pull()["mutations"].size(), 1u);
}

TEST_F(TeamSessionTest, RestartDropsExpiredSessionsAndKeepsHigherRevision) {
  korvel::testing::write_all(
      state_file(),
      Json{{"revision", 40},
           {"applied_op_uuids", {"a", 3, "b"}},
           {"sessions",
            {{{"token", "t1"}, {"expire_le_ms", kStart + 10}, {"compte_id", "c-awa"}, {"derniere_activite_ms", kStart}},
             {{"token", "t2"}, {"expire_le_ms", kStart}, {"compte_id", "c-awa"}},
             {{"token", "t3"}, {"expire_le_ms", 5.0E12}, {"compte_id", "c-awa"}},
             {{"token", "t4"}, {"expire_le_ms", kStart + 10}, {"revoquee", true}},
             "t5"}}}
          .dump());
  // A new process: fresh state, that file.
  server_ = std::make_unique<TeamServer>(clock_);
  register_team_commands(registry_, *server_);
  Json status = start();
  EXPECT_EQ(status["revision"], 41);  // the file's 40, then the snapshot
  ASSERT_EQ(status["sessions"].size(), 1u);
  EXPECT_EQ(status["sessions"][0]["token"], "t1");
  // a revoked session is no open one, but its phone still hears it was revoked
  EXPECT_EQ(read("t4").json["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(read("t2").json["erreur"], "Session inconnue ou expirée.");
  const std::string token = login("awa");
  EXPECT_EQ(upsert(token, "b", {{"id", "x"}}).json["idempotent"], true);
  EXPECT_EQ(upsert(token, "c", {{"id", "x"}}).json["revision"], 42);
}

TEST_F(TeamSessionTest, CorruptOrMissingStateFileNeverStopsTheServer) {
  korvel::testing::write_all(state_file(), "{\"revision\":");
  Json status = start();
  EXPECT_EQ(status["actif"], true);
  EXPECT_EQ(status["revision"], 3);
  EXPECT_EQ(read(login("awa")).status, 200);
}

TEST_F(TeamSessionTest, UnwritableFolderKeepsTheStateInMemory) {
  env_.set("LOCALAPPDATA", "/proc/korvel-impossible");
  const std::string token = login("awa");
  EXPECT_EQ(upsert(token, "op", {{"id", "z"}}).status, 200);
  EXPECT_EQ(read(token).status, 200);
}

TEST_F(TeamSessionTest, StateFileFolderFollowsThePackageName) {
  publish({{"identifiant_paquet", "../Été"}});
  login("awa");
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "KORVEL" / "__t_" / "wifi_state.json"));
}

// Each save of the state file may drop the sessions quiet for an hour, but
// looks for them at most once a minute: a save shortly after the last look
// keeps a dead session, the first save a minute later drops it.
TEST(TeamSessionSweep, DeadSessionsAreLookedForAtMostOnceAMinute) {
  auto clock = std::make_shared<platform::ManualClock>(kStart);
  TeamCore core(clock);
  std::lock_guard guard(core.lock);
  const Json account = {{"id", "a"}, {"identifiant", "awa"}, {"role", "operateur"}};
  const auto sessions_saved = [&] { return core.copy_for_state_file().sessions.size(); };
  open_session(core.state, account, "Téléphone", std::string(64, 'a'), kStart);
  EXPECT_EQ(sessions_saved(), 1u);  // the first save looks, and finds none dead
  // A session last seen more than an hour ago appears between two looks.
  open_session(core.state, account, "Téléphone", std::string(64, 'b'), kStart - kSessionForgetMs - 1);
  struct Case {
    std::uint64_t after_first_look_ms;
    std::size_t saved;
  };
  for (const Case& save : {Case{0, 2}, Case{1000, 2}, Case{kSessionSweepMs - 1, 2}, Case{kSessionSweepMs, 1},
                           Case{kSessionSweepMs + 1, 1}}) {
    SCOPED_TRACE(save.after_first_look_ms);
    clock->set(kStart + save.after_first_look_ms);
    EXPECT_EQ(sessions_saved(), save.saved);
  }
  EXPECT_EQ(core.state.sessions.size(), 1u);
  EXPECT_EQ(core.state.sessions[0]["token"], std::string(64, 'a'));
}

TEST(TeamToken, SipHashReferenceAndTokenShape) {
  // Reference vector: SipHash-2-4, key 00..0f, message 00..0e.
  unsigned char message[15];
  for (int i = 0; i < 15; ++i) message[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(siphash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message, 15, 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, message, 0, 2, 4), 0x726fdb47dd0e0e31ULL);
  TokenGenerator generator(1, 2);
  const std::string first = generator.make(kStart);
  const std::string second = generator.make(kStart);
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);  // same time, the counter moved
  EXPECT_NE(first.substr(0, 16), first.substr(16, 16));
  EXPECT_NE(TokenGenerator().make(kStart), TokenGenerator().make(kStart));
}

TEST(TeamText, SecretsLowerCaseAndTrimming) {
  using platform::same_secret;
  EXPECT_TRUE(same_secret("abc", "abc"));
  EXPECT_FALSE(same_secret("abc", "abd"));
  EXPECT_FALSE(same_secret("abc", "abcd"));
  EXPECT_TRUE(same_secret("", ""));
  EXPECT_EQ(to_lower("ÉLODIE Ærø ΣΑΣ İ"), "élodie ærø σασ i\xCC\x87");
  EXPECT_EQ(trim("\xC2\xA0\t awa \xE3\x80\x80"), "awa");
  EXPECT_EQ(first_chars("ééé", 2), "éé");
  EXPECT_EQ(platform::iso_utc_ms(kStart), "2026-03-07T09:05:03.042Z");
  EXPECT_EQ(platform::iso_utc_ms(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(platform::iso_utc_ms(951782400000), "2000-02-29T00:00:00.000Z");
  std::string error;
  EXPECT_FALSE(parse_json(std::string(200, '[') + std::string(200, ']'), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(parse_json(std::string(100, '[') + std::string(100, ']')));
  EXPECT_TRUE(parse_json("[\"[[[[[[\"]"));
}

}  // namespace
}  // namespace korvel::team::testing
