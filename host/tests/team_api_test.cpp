/*
 * Plays both sides of the team server: phones that join, sign in, read and change records over
 * HTTP, and the principal that publishes its data and takes back what the phones changed. A test
 * starts from the base snapshot at revision 2, may replace it with publish(), sends phone
 * requests, then compares the answers with the snapshot phones read and with what pull() hands the
 * principal. The order of publish() and pull() matters: changes not yet pulled are laid over the
 * next publication, pulled ones are not. The clock stands still unless a test advances it, so
 * times are compared exactly.
 */
#include "team_harness.h"

namespace korvel::team::testing {
namespace {

// The server is already running when a test body begins, so later calls to publish() replace data
// that is being served.
class TeamApiTest : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    start();
  }
  // Works on its own copy of the snapshot and hands it back. If the snapshot has no invitations,
  // operator[] creates a null that push_back turns into a list.
  Json with_invitation(Json snapshot, Json invitation) {
    snapshot["invitations"].push_back(std::move(invitation));
    return snapshot;
  }
};

TEST_F(TeamApiTest, InfoNamesThePrincipal) {
  Answer answer = request("GET", "/api/wifi/info");
  EXPECT_EQ(answer.status, 200);
  // The body is compared as text, so the alphabetical order of the keys and the absence of any
  // other field are checked too. No session is needed for this answer.
  EXPECT_EQ(answer.body,
            "{\"app_nom\":\"KORVEL Lustrado\",\"app_version\":\"1.0.1\",\"mode_principal\":true,"
            "\"revision\":2,\"structure_nom\":\"Net Éclat SARL\"}");
  EXPECT_NE(answer.head.find("Content-Type: application/json; charset=utf-8\r\n"), std::string::npos);
}

TEST_F(TeamApiTest, InfoWithoutOrganisationNameSaysMonEntreprise) {
  // The name is a number, not a text: it counts as missing and gives way to the default instead of
  // being converted to "12".
  publish({{"structure", {{"nomOrganisme", 12}}}});
  EXPECT_EQ(request("GET", "/api/wifi/info").json["structure_nom"], "Mon Entreprise");
}

TEST_F(TeamApiTest, SaltOfAnActiveAccountIgnoresCaseAndSpaces) {
  // The unknown x is skipped, the first identifiant wins over the second, and both %20 and +
  // decode to spaces that are trimmed. What is left, AWA, finds the account Awa.
  Answer answer = request("GET", "/api/wifi/salt?x=1&identifiant=%20AWA+&identifiant=yao");
  EXPECT_EQ(answer.status, 200);
  // The challenge of the next sign-in comes with the salt.
  Json hint = answer.json;
  // The test cannot know the challenge's value, so it checks its length and takes it out before
  // comparing the rest exactly.
  ASSERT_TRUE(hint["defi"].is_string());
  EXPECT_EQ(hint["defi"].get<std::string>().size(), 64u);
  hint.erase("defi");
  EXPECT_EQ(hint.dump(), "{\"a_mot_de_passe\":true,\"ok\":true,\"premier_acces\":false,\"sel_hex\":\"5e1c-awa\"}");
}

TEST_F(TeamApiTest, SaltUsesUnicodeLowerCase) {
  Json snapshot = base_snapshot();
  // The stored name begins with a capital É and the query sends a small é as the bytes C3 A9.
  // Lowering ASCII letters alone would leave the two different and answer 404.
  snapshot["comptes"].push_back(account("c-elo", "ÉLODIE", "operateur"));
  // An empty password hash counts as no password, which the answer reports as false.
  snapshot["comptes"].back()["mot_de_passe_hash_hex"] = "";
  publish(snapshot);
  Answer answer = request("GET", "/api/wifi/salt?identifiant=%C3%A9lodie");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.json["a_mot_de_passe"], false);
}

TEST_F(TeamApiTest, SaltRefusals) {
  Answer revoked = request("GET", "/api/wifi/salt?identifiant=kofi");
  EXPECT_EQ(revoked.status, 403);
  EXPECT_EQ(revoked.body, "{\"erreur\":\"Ce compte a été révoqué par le Propriétaire.\",\"ok\":false}");
  // A query without identifiant is looked up as an empty identifier. No base account has one,
  // hence 404 rather than a complaint about the parameter.
  Answer unknown = request("GET", "/api/wifi/salt");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.json["erreur"], "Identifiant collaborateur introuvable sur l'appareil maître.");
  // An account without identifier answers a query without one.
  Json snapshot = base_snapshot();
  snapshot["comptes"].push_back(Json{{"id", "c-x"}, {"actif", true}});
  publish(snapshot);
  EXPECT_EQ(request("GET", "/api/wifi/salt").status, 200);
}

TEST_F(TeamApiTest, JoinReservesThenSignInConsumes) {
  // The invitation lasts 900000 ms, which is 15 minutes from the stopped clock, so it cannot
  // expire during the test.
  publish(with_invitation(base_snapshot(), {{"code", "123456"},
                                            {"statut", "active"},
                                            {"expire_le_ms", kStart + 900000},
                                            {"collaborateur_id", "c-yao"},
                                            {"identifiant", "yao"}}));
  // Joining twice gives the same answer: a reserved invitation can still be joined, so a phone
  // that lost the first answer can ask again. The code is sent with spaces around it, which are
  // trimmed.
  for (int i = 0; i < 2; ++i) {
    Answer joined = post("/api/wifi/rejoindre", {{"code", " 123456 "}});
    EXPECT_EQ(joined.status, 200);
    EXPECT_EQ(joined.body,
              "{\"a_mot_de_passe\":true,\"identifiant\":\"yao\",\"nom_complet\":\"Nom yao\",\"ok\":true,"
              "\"premier_acces\":false,\"role\":\"operateur\",\"sel_hex\":\"5e1c-yao\"}");
  }
  Json pulled = pull();
  ASSERT_TRUE(pulled["invitations_maj"].is_array());
  EXPECT_EQ(pulled["invitations_maj"][0]["statut"], "reservee");
  // Offered again until the principal's list carries it.
  EXPECT_EQ(pull()["invitations_maj"], Json::array({Json{{"code", "123456"}, {"statut", "reservee"}}}));

  // Joining only reserves the invitation. It is used up by a successful sign-in that names it in
  // code_invite, after which the next join is refused with 400.
  Answer signed_in = sign_in({{"identifiant", "yao"},
                              {"pin_hash_hex", "pin-c-yao"},
                              {"mot_de_passe_hash_hex", "mdp-c-yao"},
                              {"code_invite", "123456"}});
  EXPECT_EQ(signed_in.status, 200);
  EXPECT_EQ(pull()["invitations_maj"][0]["statut"], "consommee");
  Answer third = post("/api/wifi/rejoindre", {{"code", "123456"}});
  EXPECT_EQ(third.status, 400);
  EXPECT_EQ(third.json["erreur"], "Cette invitation a déjà été utilisée.");
}

TEST_F(TeamApiTest, OnlyTheInvitedAccountUsesUpItsInvitation) {
  publish(with_invitation(base_snapshot(), {{"code", "123456"},
                                            {"statut", "active"},
                                            {"expire_le_ms", kStart + 900000},
                                            {"collaborateur_id", "c-yao"},
                                            {"identifiant", "yao"}}));
  // Awa signs in with valid credentials but names the code meant for yao. The sign-in succeeds all
  // the same and the foreign code is ignored: nothing is reported to the principal and yao can
  // still join.
  Answer other = sign_in({{"identifiant", "Awa"},
                          {"pin_hash_hex", "pin-c-awa"},
                          {"mot_de_passe_hash_hex", "mdp-c-awa"},
                          {"code_invite", "123456"}});
  EXPECT_EQ(other.status, 200);
  EXPECT_TRUE(pull()["invitations_maj"].is_null());
  EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "123456"}}).status, 200);
  EXPECT_EQ(sign_in({{"identifiant", "yao"},
                     {"pin_hash_hex", "pin-c-yao"},
                     {"mot_de_passe_hash_hex", "mdp-c-yao"},
                     {"code_invite", "123456"}})
                .status,
            200);
  // The join and then the sign-in both changed this invitation, yet it is listed once, with its
  // latest status: the list holds the state per code, not a history.
  EXPECT_EQ(pull()["invitations_maj"], Json::array({Json{{"code", "123456"}, {"statut", "consommee"}}}));
}

TEST_F(TeamApiTest, JoinRefusals) {
  Json snapshot = base_snapshot();
  // The invitations fail at different steps: cancelled, expired one millisecond ago, tied to an
  // account that does not exist, tied to a revoked account. The last one is good, and names its
  // account by identifier alone, in another case.
  snapshot["invitations"] = {
      {{"code", "111111"}, {"statut", "annulee"}, {"collaborateur_id", "c-yao"}},
      {{"code", "222222"}, {"statut", "active"}, {"expire_le_ms", kStart - 1}, {"collaborateur_id", "c-yao"}},
      {{"code", "333333"}, {"statut", "active"}, {"collaborateur_id", "c-nobody"}, {"identifiant", "nobody"}},
      {{"code", "444444"}, {"statut", "active"}, {"collaborateur_id", "c-kofi"}},
      // No expiry: never expires on the server; found through the identifier.
      {{"code", "555555"}, {"statut", "active"}, {"expire_le_ms", 0}, {"identifiant", "LEA"}},
  };
  publish(snapshot);
  auto join = [&](const std::string& code) { return post("/api/wifi/rejoindre", {{"code", code}}); };
  EXPECT_EQ(join("999999").status, 404);
  EXPECT_EQ(join("999999").json["erreur"], "Code d'invitation introuvable sur l'appareil maître.");
  EXPECT_EQ(join("111111").json["erreur"], "Cette invitation a été annulée.");
  Answer expired = join("222222");
  EXPECT_EQ(expired.status, 400);
  EXPECT_EQ(expired.json["erreur"],
            "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.");
  // The refusals for a missing or revoked account leave the invitation as it was: asking again
  // gives the same answer, and neither code appears in the list pulled at the end.
  EXPECT_EQ(join("333333").status, 404);
  EXPECT_EQ(join("333333").json["erreur"], "Compte collaborateur associé introuvable.");
  EXPECT_EQ(join("444444").status, 403);
  EXPECT_EQ(join("444444").json["erreur"], "Ce compte collaborateur a été révoqué.");
  // A thousand days pass, so an expiry of 0 is shown to mean none rather than a date long gone.
  // The ULL matters: the product, 86,400,000,000, does not fit in a 32-bit int.
  clock_->advance(1000ULL * 86400000);
  Answer old_but_open = join("555555");
  EXPECT_EQ(old_but_open.status, 200);
  EXPECT_EQ(old_but_open.json["identifiant"], "lea");
  // Only what the server changed goes back, by code.
  EXPECT_EQ(pull()["invitations_maj"], Json::array({Json{{"code", "222222"}, {"statut", "expiree"}},
                                                    Json{{"code", "555555"}, {"statut", "reservee"}}}));
}

TEST_F(TeamApiTest, JoinWithABodyThatIsNotAnObjectIsUnknownCode) {
  // An empty body, a list, a bare text, broken JSON and a code given as a number all end as an
  // empty code. The number 123456 is not turned into text, so the answer is 404 and not a parsing
  // error.
  for (const std::string body : {"", "[1,2]", "\"123456\"", "{\"code\":123456}", "{bad json"}) {
    Answer answer = request("POST", "/api/wifi/rejoindre", body.empty() ? std::string() : body);
    EXPECT_EQ(answer.status, 404) << body;
  }
}

TEST_F(TeamApiTest, LoginAnswersTheSessionAndPublicAccount) {
  // The identifier comes with spaces and in capitals, and is still answered as the account spells
  // it. The label has 85 characters, of which the session below keeps 80.
  Answer answer = sign_in({{"identifiant", " AWA "},
                           {"pin_hash_hex", "pin-c-awa"},
                           {"mot_de_passe_hash_hex", "mdp-c-awa"},
                           {"device_label", std::string(85, 'x')}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  const std::string token = answer.json["token"];
  // The token is 64 lowercase hexadecimal digits, the text form of 32 bytes.
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The whole object is compared, so a hash or a salt slipping into the account sent to the phone
  // would fail here.
  EXPECT_EQ(answer.json["compte"], Json({{"id", "c-awa"},
                                         {"identifiant", "Awa"},
                                         {"nom_complet", "Nom Awa"},
                                         {"role", "gestionnaire"},
                                         {"actif", true},
                                         {"premier_acces", false}}));
  EXPECT_EQ(answer.json["structure"]["nomOrganisme"], "Net Éclat SARL");
  EXPECT_EQ(answer.json["revision"], 2);
  Json sessions = command("etat_serveur_wifi")["sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  // The principal sees the session with its full token. It expires 86400000 ms after it was
  // opened, which is 24 hours.
  EXPECT_EQ(sessions[0], Json({{"token", token},
                               {"compte_id", "c-awa"},
                               {"identifiant", "Awa"},
                               {"nom_complet", "Nom Awa"},
                               {"role", "gestionnaire"},
                               {"device_label", std::string(80, 'x')},
                               {"cree_le_ms", kStart},
                               {"derniere_activite_ms", kStart},
                               {"expire_le_ms", kStart + 86400000},
                               {"revoquee", false}}));
}

TEST_F(TeamApiTest, LoginLabelIsCutByCharactersAndDefaultsWhenNotText) {
  // The label has 81 characters in 83 bytes. Cut at 80 characters it keeps the first é whole; cut
  // at 80 bytes it would end in the middle of that letter and no longer be valid UTF-8.
  sign_in({{"identifiant", "yao"},
           {"pin_hash_hex", "pin-c-yao"},
           {"mot_de_passe_hash_hex", "mdp-c-yao"},
           {"device_label", std::string(79, 'a') + "éé"}});
  sign_in({{"identifiant", "yao"},
           {"pin_hash_hex", "pin-c-yao"},
           {"mot_de_passe_hash_hex", "mdp-c-yao"},
           {"device_label", 7}});
  Json sessions = command("etat_serveur_wifi")["sessions"];
  // A second sign-in of the same account adds a session instead of replacing the first. They are
  // listed in the order they were opened, which the indexes below rely on.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0]["device_label"], std::string(79, 'a') + "é");
  EXPECT_EQ(sessions[1]["device_label"], "Appareil collaborateur");
  EXPECT_NE(sessions[0]["token"], sessions[1]["token"]);
}

TEST_F(TeamApiTest, LoginRefusals) {
  // The attempts follow the order of the checks: the account exists, it is not revoked, the PIN
  // matches, then the password. Each attempt is meant to pass the checks before the one that stops
  // it.
  auto attempt = [&](Json body) { return sign_in(body); };
  Answer unknown = attempt({{"identifiant", "personne"}, {"pin_hash_hex", "x"}});
  EXPECT_EQ(unknown.status, 401);
  EXPECT_EQ(unknown.json["erreur"], "Identifiant introuvable sur l'appareil maître.");
  Answer revoked = attempt({{"identifiant", "kofi"}, {"pin_hash_hex", "pin-c-kofi"}});
  EXPECT_EQ(revoked.status, 403);
  EXPECT_EQ(revoked.json["erreur"], "Ce compte collaborateur a été révoqué par le Propriétaire.");
  // These PIN hashes are empty, of the right length with a wrong last letter, a prefix of the
  // right one, and a number. The password sent with them is right, so the PIN alone explains the
  // refusal.
  for (const Json& pin : {Json(""), Json("pin-c-awb"), Json("pin-c-aw"), Json(42)}) {
    Answer wrong = attempt({{"identifiant", "awa"}, {"pin_hash_hex", pin}, {"mot_de_passe_hash_hex", "mdp-c-awa"}});
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.json["erreur"], "Code PIN incorrect.");
  }
  Answer no_password = attempt({{"identifiant", "awa"}, {"pin_hash_hex", "pin-c-awa"}, {"mot_de_passe_hash_hex", ""}});
  EXPECT_EQ(no_password.status, 401);
  EXPECT_EQ(no_password.json["erreur"], "Mot de passe incorrect.");
  // An attempt that fails at any of these steps must leave no session behind.
  EXPECT_TRUE(command("etat_serveur_wifi")["sessions"].empty());
}

TEST_F(TeamApiTest, AccountWithoutPasswordSignsInOnThePin) {
  Json snapshot = base_snapshot();
  // The account at index 1 is yao. With no stored password hash, the password step is skipped and
  // the request need not send one.
  snapshot["comptes"][1].erase("mot_de_passe_hash_hex");
  publish(snapshot);
  EXPECT_EQ(sign_in({{"identifiant", "yao"}, {"pin_hash_hex", "pin-c-yao"}}).status, 200);
}

TEST_F(TeamApiTest, FirstAccessNeedsTheThreeNewValuesThenReachesThePrincipal) {
  Json snapshot = base_snapshot();
  snapshot["comptes"][1]["premier_acces"] = true;
  publish(snapshot);
  // The current PIN and password are right, but the new password hash is missing from the three
  // new values. The sign-in is refused as a whole: the new salt and PIN are not kept, as the empty
  // pull afterwards shows.
  Json body = {{"identifiant", "yao"},
               {"pin_hash_hex", "pin-c-yao"},
               {"mot_de_passe_hash_hex", "mdp-c-yao"},
               {"nouveau_sel_hex", "abcd"},
               {"nouveau_pin_hash_hex", "newpin"}};
  Answer refused = sign_in(body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json["erreur"],
            "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre "
            "nouveau PIN à 6 chiffres.");
  EXPECT_TRUE(pull()["comptes_maj"].is_null());

  // The same request with the third value added is accepted, and the account leaves its first
  // access in that one step.
  body["nouveau_mdp_hash_hex"] = "newmdp";
  Answer accepted = sign_in(body);
  ASSERT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.json["compte"]["premier_acces"], false);
  EXPECT_FALSE(accepted.json["compte"].contains("pin_hash_hex"));

  // A snapshot published before the pull keeps the server's changed account.
  publish(base_snapshot());
  EXPECT_EQ(request("GET", "/api/wifi/salt?identifiant=yao").json["sel_hex"], "abcd");
  // The principal gets the new hashes and salt, plus sel_avant, the salt they replace. The phone's
  // own answer above holds no hash.
  Json pulled = pull();
  ASSERT_TRUE(pulled["comptes_maj"].is_array());
  ASSERT_EQ(pulled["comptes_maj"].size(), 1u);
  EXPECT_EQ(pulled["comptes_maj"][0]["id"], "c-yao");
  EXPECT_EQ(pulled["comptes_maj"][0]["pin_hash_hex"], "newpin");
  EXPECT_EQ(pulled["comptes_maj"][0]["mot_de_passe_hash_hex"], "newmdp");
  EXPECT_EQ(pulled["comptes_maj"][0]["sel_hex"], "abcd");
  EXPECT_EQ(pulled["comptes_maj"][0]["sel_avant"], "5e1c-yao");
  EXPECT_EQ(pulled["comptes_maj"][0]["premier_acces"], false);
  // A snapshot the principal built before it kept the pull still keeps them.
  publish(base_snapshot());
  EXPECT_EQ(request("GET", "/api/wifi/salt?identifiant=yao").json["sel_hex"], "abcd");
  // Once its list carries them, the server has nothing more to offer.
  Json taken = base_snapshot();
  // update() overwrites these three fields of yao and leaves the others, which makes the published
  // account equal to the one the server was holding back.
  taken["comptes"][1].update(
      Json{{"sel_hex", "abcd"}, {"pin_hash_hex", "newpin"}, {"mot_de_passe_hash_hex", "newmdp"}});
  publish(taken);
  EXPECT_TRUE(pull()["comptes_maj"].is_null());
  EXPECT_EQ(request("GET", "/api/wifi/salt?identifiant=yao").json["sel_hex"], "abcd");
}

TEST_F(TeamApiTest, LogoutRevokesOnlyThatDevice) {
  // Both sessions belong to the same account, so what separates them is the token. Logging out
  // with the first must not touch the second.
  const std::string first = login("awa");
  const std::string second = login("awa");
  Answer out = request("POST", "/api/wifi/logout", "", first);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "{\"ok\":true}");
  Answer refused = request("GET", "/api/wifi/snapshot", "", first);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", second).status, 200);
  // Logging out without a token is answered as a success as well, so a phone that already lost its
  // session can still finish.
  EXPECT_EQ(request("POST", "/api/wifi/logout").body, "{\"ok\":true}");
}

TEST_F(TeamApiTest, SnapshotNeedsASessionAndAnswersThePublishedData) {
  Answer missing = request("GET", "/api/wifi/snapshot");
  EXPECT_EQ(missing.status, 401);
  EXPECT_EQ(missing.body, "{\"erreur\":\"Jeton de session manquant.\",\"ok\":false}");
  // This token has the right length and alphabet but was not given out: it gets the message for an
  // unknown session, not the one for a missing token.
  Answer unknown = request("GET", "/api/wifi/snapshot", "", std::string(64, 'a'));
  EXPECT_EQ(unknown.json["erreur"], "Session inconnue ou expirée.");

  const std::string token = login("awa");
  Answer answer = request("GET", "/api/wifi/snapshot", "", token);
  ASSERT_EQ(answer.status, 200);
  // The structure and tables are expected exactly as published, and the deletion markers as an
  // empty list rather than an absent field. Comparing the dumped text also rules out extra fields.
  Json expected = {{"ok", true},
                   {"revision", 2},
                   {"structure", base_snapshot()["structure"]},
                   {"compte",
                    {{"id", "c-awa"},
                     {"identifiant", "Awa"},
                     {"nom_complet", "Nom Awa"},
                     {"role", "gestionnaire"},
                     {"actif", true},
                     {"premier_acces", false}}},
                   {"tables", base_snapshot()["tables"]},
                   {"tombstones", Json::array()}};
  EXPECT_EQ(answer.body, expected.dump());
}

// The principal numbers a change it applies as the version it holds plus one;
// the server numbers it the same way whatever base the phone gave, so the
// copy phones read and the principal's record never stand on two numbers.
TEST_F(TeamApiTest, AChangeIsNumberedAsThePrincipalWillNumberIt) {
  const std::string token = login("awa");
  struct Case {
    const char* what;
    const char* id;
    // An empty base means that the field is left out of the request, as for a record the phone
    // believes to be new.
    std::optional<std::uint64_t> base;
    bool force;
    std::uint64_t expected;
  };
  // Record r1 is published at version 5, so an accepted change gives 6 whether the base is 5, 9 or
  // a forced 3. A record the server does not hold starts at 1, even with a base of 9.
  const Case cases[] = {
      {"base at the stored version", "r1", 5, false, 6},
      {"base above it: built on the phone's own unanswered change", "r1", 9, false, 6},
      {"forced over a stale base", "r1", 3, true, 6},
      {"a record the server does not hold, with a base", "r-absent", 9, false, 1},
      {"a new record", "r-absent", std::nullopt, false, 1},
  };
  int n = 0;
  // The pull and the publication put r1 back at version 5 and drop the record added by the
  // previous case. Without them the last case would find r-absent already there and get 2.
  for (const Case& c : cases) {
    pull();  // the principal takes every change: nothing is laid over the next publication
    publish(base_snapshot());
    // The operation identifier differs in each case: one already applied would be answered as a
    // repeat, without a record.
    Json body = {{"op_uuid", "op-" + std::to_string(++n)},
                 {"type", "upsert"},
                 {"table", "contrats_nettoyage"},
                 {"record", {{"id", c.id}, {"client", c.what}}}};
    if (c.base) body["base_version"] = *c.base;
    if (c.force) body["force"] = true;
    Answer answer = post("/api/wifi/mutate", body, token);
    ASSERT_EQ(answer.status, 200) << c.what << answer.body;
    EXPECT_EQ(answer.json["record"]["version_enregistrement"], c.expected) << c.what;
  }
}

// A change built on the phone's own unanswered one, kept by the principal and
// published back as it numbered it: once acknowledged, the phones read the
// principal's record, not the server's copy of the change.
TEST_F(TeamApiTest, ACopyKeptByThePrincipalIsReadAsItPublishedIt) {
  const std::string token = login("awa");
  // A base of 9 is above the stored version 5, so the server accepts the change and numbers its
  // own copy 6.
  Answer accepted = upsert(token, "op-ahead", {{"id", "r1"}, {"client", "Banque BOA"}}, 9);
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  // pull() is not used here, since the change has to stay queued while the principal publishes. It
  // is acknowledged further down, by its rank.
  Json pulled = command("tirer_mutations_wifi", {{"acquitte", std::uint64_t{0}}});
  ASSERT_EQ(pulled["mutations"].size(), 1u);
  // The principal applies it over the version it holds (5) and publishes what changed.
  Json kept = pulled["mutations"][0]["record"];
  kept["version_enregistrement"] = 6;
  kept["modifie_le"] = "2026-03-07T09:05:04.000Z";
  // This command sends the changed records alone, as JSON inside a text argument, and not a whole
  // snapshot.
  command("publier_changements_wifi",
          {{"changementsJson", Json{{"tables", {{"contrats_nettoyage", Json::array({kept})}}}}.dump()}});
  command("tirer_mutations_wifi", {{"acquitte", pulled["mutations"][0]["rang"]}});
  Json tables = request("GET", "/api/wifi/snapshot", "", token).json["tables"];
  // One record and not two: the published copy takes the place of the server's. Its modifie_le,
  // one second later than the server's clock, shows which of the two is read.
  ASSERT_EQ(tables["contrats_nettoyage"].size(), 1u);
  EXPECT_EQ(tables["contrats_nettoyage"][0], kept);
}

// The system fields of a phone's record are never taken as given: the
// stored ones stay, or the server sets its own.
TEST_F(TeamApiTest, ThePhoneNeverSetsTheSystemFields) {
  Json snapshot = base_snapshot();
  // One stored record is marked as an example and the other is not, so a forged flag can be tried
  // in both directions.
  snapshot["tables"]["contrats_nettoyage"][0]["est_exemple"] = false;
  snapshot["tables"]["contrats_nettoyage"].push_back(
      {{"id", "ex1"}, {"est_exemple", true}, {"version_enregistrement", 2}, {"cree_le", "2026-01-03T08:00:00.000Z"}});
  publish(snapshot);
  const std::string token = login("yao");
  // Every system field is forged at once, with values that differ from those the server should
  // give.
  const Json forged = {{"est_exemple", true},           {"est_formation", true},
                       {"version_enregistrement", 900}, {"cree_le", "1999-01-01T00:00:00.000Z"},
                       {"op_uuid", "op-forge"},         {"modifie_le", "1999-01-01T00:00:00.000Z"}};
  struct Case {
    const char* id;
    bool example;
    std::uint64_t version;
    const char* created;
  };
  const std::string now = "2026-03-07T09:05:03.042Z";
  // For r1 and ex1 the stored creation date and example flag stay, and the version goes from 5 to
  // 6 and from 2 to 3. The new record gets version 1, no example flag and the server's time as its
  // creation date.
  const Case cases[] = {{"r1", false, 6, "2026-01-02T08:00:00.000Z"},
                        {"ex1", true, 3, "2026-01-03T08:00:00.000Z"},
                        {"neuf", false, 1, now.c_str()}};
  int n = 0;
  for (const Case& c : cases) {
    Json record = forged;
    record["id"] = c.id;
    // For the stored example the forgery is turned round: the phone claims that it is not one, and
    // the flag must stay true.
    if (std::string(c.id) == "ex1") record["est_exemple"] = false;
    const std::string op = "op-" + std::to_string(++n);
    Answer answer = upsert(token, op, record);
    ASSERT_EQ(answer.status, 200) << c.id << answer.body;
    // The phone's answer and the principal's copy must agree. The previous pull emptied the queue,
    // so index 0 is this case's own change.
    for (const Json& seen : {answer.json["record"], pull()["mutations"][0]["record"]}) {
      EXPECT_EQ(seen.value("est_exemple", false), c.example) << c.id;
      EXPECT_EQ(seen["est_formation"], false) << c.id;
      EXPECT_EQ(seen["version_enregistrement"], c.version) << c.id;
      EXPECT_EQ(seen["cree_le"], c.created) << c.id;
      EXPECT_EQ(seen["op_uuid"], op) << c.id;
      EXPECT_EQ(seen["modifie_le"], now) << c.id;
    }
  }
}

TEST_F(TeamApiTest, ARecordHoldsOnlyTextNumbersAndFlagsOfBoundedLength) {
  const std::string token = login("yao");
  struct Case {
    const char* what;
    Json value;
    const char* error;
  };
  // Objects and lists are refused for their kind, texts for their length. The error names the
  // field, so the phone's user can tell which one to correct.
  const Case cases[] = {
      {"an object", Json{{"toString", "x"}}, "Valeur refusée pour « statut » : un texte ou un nombre attendu."},
      {"a list", Json::array({"=HYPERLINK(\"x\")"}), "Valeur refusée pour « statut » : un texte ou un nombre attendu."},
      {"a text of 256 KiB", std::string(262144, 'a'), "Texte trop long pour « statut » : 5000 caractères au plus."},
      {"5001 accented characters",
       [] {
         // Each é takes two bytes, so this text has 5001 characters in 10002 bytes, one character
         // over the limit.
         std::string t;
         for (int i = 0; i < 5001; ++i) t += "é";
         return Json(t);
       }(),
       "Texte trop long pour « statut » : 5000 caractères au plus."},
  };
  int n = 0;
  for (const Case& c : cases) {
    Answer answer = upsert(token, "op-" + std::to_string(++n), {{"id", "r1"}, {"statut", c.value}});
    EXPECT_EQ(answer.status, 400) << c.what;
    EXPECT_EQ(answer.json["erreur"], c.error) << c.what;
  }
  // The name of a field is bounded too: 65 characters are refused even though the value is a plain
  // number.
  Answer long_name = upsert(token, "op-name", {{"id", "r1"}, {std::string(65, 'k'), 1}});
  EXPECT_EQ(long_name.status, 400);
  EXPECT_TRUE(pull()["mutations"].empty());
  // The longest text, in accented characters, and plain values pass.
  std::string longest;
  // This makes 5000 characters in 10000 bytes. It passes because the limit counts characters; a
  // limit of 5000 bytes would refuse it.
  for (int i = 0; i < 5000; ++i) longest += "é";
  Answer fine = upsert(token, "op-fine",
                       {{"id", "r1"}, {"observations", longest}, {"surface_m2", 4.5}, {"ok", true}, {"vide", nullptr}});
  EXPECT_EQ(fine.status, 200) << fine.body;
}

TEST_F(TeamApiTest, OnlyTheModuleTablesChangeFromAPhone) {
  const std::string token = login("awa");
  // The names include a module table's name cut short and other words that are not module tables.
  // The sender is a manager, who may delete, so the refusal of the deletion comes from the table
  // and not from the role.
  for (const char* table : {"comptes", "__proto__", "journal", "meta", "mutations_recues", "t", "contrats"}) {
    Answer changed = upsert(token, std::string("op-") + table, {{"id", "x"}}, std::nullopt, table);
    EXPECT_EQ(changed.status, 400) << table;
    EXPECT_EQ(changed.json["erreur"],
              "Table inconnue : seules les tables des modules se modifient depuis un appareil.");
    Answer removed =
        post("/api/wifi/mutate",
             {{"op_uuid", std::string("del-") + table}, {"type", "delete"}, {"table", table}, {"id", "x"}}, token);
    EXPECT_EQ(removed.status, 400) << table;
  }
  EXPECT_TRUE(pull()["mutations"].empty());
  Json tables = request("GET", "/api/wifi/snapshot", "", token).json["tables"];
  // A refused change must not leave an empty table behind: the published one is still alone.
  EXPECT_EQ(tables.size(), 1u) << tables.dump();
  // The module tables accept a record even when the snapshot does not hold them yet; the first
  // upsert creates the list.
  for (const char* table : {"contrats_nettoyage", "interventions_nettoyage", "stocks_nettoyage", "factures_nettoyage",
                            "caisse_nettoyage"}) {
    EXPECT_EQ(upsert(token, std::string("ok-") + table, {{"id", "x"}}, std::nullopt, table).status, 200) << table;
  }
}

TEST_F(TeamApiTest, UpsertVersions) {
  const std::string token = login("awa");
  Json record = {{"id", "r1"}, {"client", "Banque BOA"}, {"cree_le", "ignored"}};

  // The stored record is at version 5 and the phone read version 3, so saving would overwrite
  // changes it has not seen. The answer carries the stored record for the phone to compare, and
  // the revision stays at 2.
  Answer stale = upsert(token, "op-1", record, 3);
  EXPECT_EQ(stale.status, 409);
  Json expected_conflict = {{"ok", false},
                            {"conflit", true},
                            {"erreur", "Conflit de version : cette fiche a été modifiée ailleurs."},
                            {"current", base_snapshot()["tables"]["contrats_nettoyage"][0]},
                            {"revision", 2}};
  EXPECT_EQ(stale.body, expected_conflict.dump());
  EXPECT_TRUE(pull()["mutations"].empty());

  // The refused change is sent again under the same identifier, now forced. It is applied and not
  // answered as a repeat, because a refusal is not remembered as done.
  Json forced_body = {{"op_uuid", "op-1"}, {"type", "upsert"},  {"table", "contrats_nettoyage"},
                      {"record", record},  {"base_version", 3}, {"force", true}};
  Answer forced = post("/api/wifi/mutate", forced_body, token);
  ASSERT_EQ(forced.status, 200) << forced.body;
  // The version is 5 plus one, and the creation date is the stored one: the text "ignored" sent by
  // the phone is dropped.
  Json stored = {{"id", "r1"},
                 {"client", "Banque BOA"},
                 {"version_enregistrement", 6},
                 {"op_uuid", "op-1"},
                 {"cree_le", "2026-01-02T08:00:00.000Z"},
                 {"modifie_le", "2026-03-07T09:05:03.042Z"},
                 {"est_formation", false}};
  EXPECT_EQ(forced.body, Json({{"ok", true}, {"record", stored}, {"revision", 3}}).dump());

  // A base above the stored version still gives the stored version plus one.
  Answer ahead = upsert(token, "op-2", record, 7);
  EXPECT_EQ(ahead.json["record"]["version_enregistrement"], 7);

  // This table has no r2, so the base of 4 has nothing to conflict with and the record starts at
  // version 1.
  Answer fresh = upsert(token, "op-3", {{"id", "r2"}, {"client", "Boutique"}}, 4, "stocks_nettoyage");
  EXPECT_EQ(fresh.json["record"]["version_enregistrement"], 1);
  EXPECT_EQ(fresh.json["record"]["cree_le"], "2026-03-07T09:05:03.042Z");

  // The identifier op-3 is already applied, so the different content is not looked at. The answer
  // says so, without a record, and the revision stays where op-3 left it: 2, plus one for each of
  // three changes, is 5.
  Answer repeat = upsert(token, "op-3", {{"id", "r2"}, {"client", "Autre"}}, 4, "stocks_nettoyage");
  EXPECT_EQ(repeat.status, 200);
  EXPECT_EQ(repeat.body, "{\"idempotent\":true,\"ok\":true,\"revision\":5}");

  Json tables = request("GET", "/api/wifi/snapshot", "", token).json["tables"];
  EXPECT_EQ(tables["stocks_nettoyage"].size(), 1u);
  EXPECT_EQ(tables["stocks_nettoyage"][0]["client"], "Boutique");
  EXPECT_EQ(tables["contrats_nettoyage"][0]["version_enregistrement"], 7);

  Json pulled = pull();
  // The refused change and the repeat are not in the queue, which leaves op-1, op-2 and op-3.
  ASSERT_EQ(pulled["mutations"].size(), 3u);
  // each change carries its rank, rising in arrival order
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_GT(pulled["mutations"][i]["rang"].get<std::uint64_t>(),
              pulled["mutations"][i - 1]["rang"].get<std::uint64_t>());
  }
  // The ranks are checked for their order alone, then removed so that the rest can be compared
  // exactly.
  for (auto& m : pulled["mutations"]) m.erase("rang");
  // The first change still carries the record as op-1 made it, at version 6, although op-2 has
  // since raised the same record to 7. The principal can apply the changes one after another.
  EXPECT_EQ(pulled["mutations"][0], Json({{"op_uuid", "op-1"},
                                          {"type", "upsert"},
                                          {"table", "contrats_nettoyage"},
                                          {"record", stored},
                                          {"utilisateur", "Awa"}}));
  EXPECT_EQ(pulled["mutations"][2]["op_uuid"], "op-3");
  EXPECT_EQ(pulled["revision"], 5);
}

TEST_F(TeamApiTest, StoredRecordWithoutVersionCountsAsOne) {
  Json snapshot = base_snapshot();
  // Without a version the stored record counts as version 1. A base of 0 is then older and
  // conflicts, while a base of 1 is accepted and gives 2.
  snapshot["tables"]["contrats_nettoyage"][0].erase("version_enregistrement");
  // A creation date that is not a text is not kept: the accepted change writes the server's time
  // instead.
  snapshot["tables"]["contrats_nettoyage"][0]["cree_le"] = 17;
  publish(snapshot);
  const std::string token = login("awa");
  Answer answer = upsert(token, "op", {{"id", "r1"}}, 0);
  EXPECT_EQ(answer.status, 409);
  answer = upsert(token, "op", {{"id", "r1"}}, 1);
  EXPECT_EQ(answer.json["record"]["version_enregistrement"], 2);
  EXPECT_EQ(answer.json["record"]["cree_le"], "2026-03-07T09:05:03.042Z");
}

TEST_F(TeamApiTest, MutationRefusals) {
  // A reader may change nothing. An operator may save but not delete, so both kinds of refusal are
  // shown by role before the content is looked at.
  const std::string reader = login("lea");
  const std::string operateur = login("yao");
  Answer read_only = upsert(reader, "op", {{"id", "r1"}});
  EXPECT_EQ(read_only.status, 403);
  EXPECT_EQ(read_only.json["erreur"], "Rôle Lecteur : accès strictement en lecture seule.");
  Answer no_delete =
      post("/api/wifi/mutate", {{"op_uuid", "op"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r1"}},
           operateur);
  EXPECT_EQ(no_delete.status, 403);
  EXPECT_EQ(no_delete.json["erreur"], "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.");

  // These bodies use the table t, which is not a module table, and still get more specific
  // messages. The identifier of the operation, its type, the record and the record's id are
  // therefore checked before the table's name.
  auto refusal = [&](Json body) { return post("/api/wifi/mutate", body, operateur); };
  EXPECT_EQ(refusal({{"type", "upsert"}, {"table", "t"}, {"record", {{"id", "a"}}}}).json["erreur"],
            "Paramètres de mutation incomplets (table/op_uuid).");
  EXPECT_EQ(refusal({{"type", "upsert"}, {"op_uuid", "o"}, {"table", 3}}).json["erreur"],
            "Paramètres de mutation incomplets (table/op_uuid).");
  EXPECT_EQ(refusal({{"type", "rename"}, {"op_uuid", "o"}, {"table", "t"}}).json["erreur"],
            "Type de mutation inconnu.");
  EXPECT_EQ(refusal({{"type", "upsert"}, {"op_uuid", "o"}, {"table", "t"}, {"record", "x"}}).json["erreur"],
            "Enregistrement manquant.");
  Answer no_id = refusal({{"type", "upsert"}, {"op_uuid", "o"}, {"table", "t"}, {"record", {{"id", 5}}}});
  EXPECT_EQ(no_id.status, 400);
  EXPECT_EQ(no_id.json["erreur"], "Identifiant d'enregistrement manquant.");
  // A manager sends this one, because an operator would be stopped by the role before the missing
  // id is noticed.
  Answer gone = post("/api/wifi/mutate", {{"op_uuid", "o"}, {"type", "delete"}, {"table", "t"}}, login("awa"));
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(gone.json["erreur"], "Identifiant à supprimer manquant.");
  EXPECT_EQ(request("POST", "/api/wifi/mutate", "{}", "").json["erreur"], "Jeton de session manquant.");
  // None of these changed anything.
  Json pulled = pull();
  // The revision is still that of the base snapshot: a refusal does not make phones fetch the data
  // again.
  EXPECT_TRUE(pulled["mutations"].empty());
  EXPECT_EQ(pulled["revision"], 2);
}

TEST_F(TeamApiTest, DeleteByRoleAndMarker) {
  Json snapshot = base_snapshot();
  snapshot["comptes"].push_back(account("c-chef", "chef", "chef"));
  // The snapshot already has a marker for r9, with another date and no author, to show what
  // deleting the same id again does to it.
  snapshot["tombstones"] = {{{"table", "contrats_nettoyage"}, {"id", "r9"}, {"deleted_at", "old"}}};
  publish(snapshot);
  const std::string manager = login("awa");
  Answer deleted =
      post("/api/wifi/mutate", {{"op_uuid", "d1"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r1"}},
           manager);
  // Publishing the snapshot raised the revision from 2 to 3, and the deletion raises it to 4.
  EXPECT_EQ(deleted.body, "{\"ok\":true,\"revision\":4}");
  Answer unknown =
      post("/api/wifi/mutate", {{"op_uuid", "d2"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r9"}},
           login("chef", "Tablette"));
  // No r9 is stored, yet the deletion succeeds: the wanted state is already there, and its marker
  // is renewed.
  EXPECT_EQ(unknown.status, 200);
  Json published = request("GET", "/api/wifi/snapshot", "", manager).json;
  // The table stays in the snapshot as an empty list after its last record is gone.
  EXPECT_TRUE(published["tables"]["contrats_nettoyage"].empty());
  EXPECT_FALSE(published["tables"].contains("absente"));
  // There is one marker per record, not two for r9. The old one is replaced with the new date and
  // author and comes last, after the marker of r1, although it was published first.
  EXPECT_EQ(published["tombstones"], Json({{{"table", "contrats_nettoyage"},
                                            {"id", "r1"},
                                            {"deleted_at", "2026-03-07T09:05:03.042Z"},
                                            {"deleted_by", "Awa"}},
                                           {{"table", "contrats_nettoyage"},
                                            {"id", "r9"},
                                            {"deleted_at", "2026-03-07T09:05:03.042Z"},
                                            {"deleted_by", "chef"}}}));
  Json pulled = pull();
  EXPECT_TRUE(pulled["mutations"][0]["rang"].is_number_unsigned());
  pulled["mutations"][0].erase("rang");
  EXPECT_EQ(pulled["mutations"][0], Json({{"op_uuid", "d1"},
                                          {"type", "delete"},
                                          {"table", "contrats_nettoyage"},
                                          {"id", "r1"},
                                          {"utilisateur", "Awa"}}));

  // Re-creating a deleted record removes its marker.
  upsert(manager, "u1", {{"id", "r1"}});
  // One marker is left, that of r9; otherwise phones would be told both to keep r1 and to delete
  // it.
  EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", manager).json["tombstones"].size(), 1u);
}

TEST_F(TeamApiTest, DeletionNamingAnOlderVersionIsAConflict) {
  // r1 is at version 5 in the published copy.
  struct Case {
    const char* name;
    std::optional<std::uint64_t> base;
    int status;
  };
  // Version 5 is current and passes, 4 was read before a later save and is refused. Without a base
  // there is nothing to compare, so the deletion goes through.
  const Case cases[] = {
      {"on the version read", 5, 200},
      {"read before a save since", 4, 409},
      {"an older phone naming none", std::nullopt, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs r1 back at version 5. The previous deletion was pulled at the end of its
    // case, so it is not laid over this publication.
    publish(base_snapshot());
    pull();
    const std::string token = login("awa");
    Json body = {
        {"op_uuid", std::string("del-") + c.name}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r1"}};
    if (c.base) body["base_version"] = *c.base;
    Answer answer = post("/api/wifi/mutate", body, token);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    Json published = request("GET", "/api/wifi/snapshot", "", token).json;
    Json pulled = pull();
    // A refused deletion leaves the record in its table and queues nothing. The stored record
    // comes with the answer so that the phone can show what changed.
    if (c.status == 409) {
      EXPECT_EQ(answer.json["current"]["version_enregistrement"], 5);
      EXPECT_EQ(answer.json["erreur"], "Conflit de version : cette fiche a été modifiée ailleurs.");
      EXPECT_EQ(published["tables"]["contrats_nettoyage"].size(), 1u);
      EXPECT_TRUE(pulled["mutations"].empty());
      // refused, not remembered: the same operation sent again is checked again
      EXPECT_EQ(post("/api/wifi/mutate", body, token).status, 409);
      continue;
    }
    EXPECT_TRUE(published["tables"]["contrats_nettoyage"].empty());
    ASSERT_EQ(pulled["mutations"].size(), 1u);
    // the principal checks the deletion again against its own copy
    if (c.base) {
      EXPECT_EQ(pulled["mutations"][0]["base_version"], *c.base);
    } else {
      // The field is left out rather than sent as null or zero, which would look like a version
      // that was read.
      EXPECT_FALSE(pulled["mutations"][0].contains("base_version"));
    }
  }
}

TEST_F(TeamApiTest, EditOfARecordDeletedSinceIsAConflict) {
  const std::string token = login("awa");
  ASSERT_EQ(post("/api/wifi/mutate",
                 {{"op_uuid", "d1"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r1"}}, token)
                .status,
            200);
  // another phone's copy still shows r1 at version 5
  Answer stale = upsert(login("awa", "Tablette"), "u1", {{"id", "r1"}, {"client", "Tard"}}, 5);
  // The base is what makes this a conflict: it says that the phone edits a record it has read, and
  // the marker says that the record was deleted since. A base for an id that was never deleted is
  // accepted as a new record.
  EXPECT_EQ(stale.status, 409);
  // No current record can be sent, since none is left; supprime tells the phone which kind of
  // conflict this is.
  EXPECT_EQ(stale.json["supprime"], true);
  EXPECT_EQ(stale.json["erreur"], "Conflit : cette fiche a été supprimée entre-temps sur un autre appareil.");
  // the whole answer, byte for byte: phones read this shape
  EXPECT_EQ(stale.body,
            "{\"conflit\":true,\"erreur\":\"Conflit : cette fiche a été supprimée entre-temps sur un autre "
            "appareil.\",\"ok\":false,\"revision\":" +
                std::to_string(request("GET", "/api/wifi/snapshot", "", token).json["revision"].get<std::uint64_t>()) +
                ",\"supprime\":true}");
  EXPECT_TRUE(request("GET", "/api/wifi/snapshot", "", token).json["tables"]["contrats_nettoyage"].empty());
  // made again on purpose (no version read): accepted, as before
  Answer again = upsert(token, "u2", {{"id", "r1"}, {"client", "Refaite"}});
  EXPECT_EQ(again.status, 200);
  // The numbering starts over at 1 and does not go on from the deleted version 5.
  EXPECT_EQ(again.json["record"]["version_enregistrement"], 1);
  Json pulled = pull();
  // The queue holds the deletion, then the new record. The refused edit between them left nothing.
  ASSERT_EQ(pulled["mutations"].size(), 2u);
  EXPECT_EQ(pulled["mutations"][1]["op_uuid"], "u2");
}

TEST_F(TeamApiTest, QueuedChangesStayVisibleAfterANewSnapshot) {
  const std::string token = login("awa");
  // The base snapshot has no such table, so its presence later can only come from this queued
  // change.
  upsert(token, "u1", {{"id", "n1"}, {"client", "Nouveau"}}, std::nullopt, "interventions_nettoyage");
  post("/api/wifi/mutate", {{"op_uuid", "d1"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r1"}},
       token);
  publish(base_snapshot());  // the principal has not taken the changes yet
  Json tables = request("GET", "/api/wifi/snapshot", "", token).json["tables"];
  // The publication still holds r1 and lacks n1. Both queued changes are applied over it, so
  // phones do not see the deleted record return or the new one vanish.
  EXPECT_TRUE(tables["contrats_nettoyage"].empty());
  ASSERT_EQ(tables["interventions_nettoyage"].size(), 1u);
  EXPECT_EQ(tables["interventions_nettoyage"][0]["client"], "Nouveau");
  // Once pulled, the changes are the principal's to publish. It publishes the base again without
  // them, and phones then read exactly that: r1 is back and the added table is gone.
  pull();
  publish(base_snapshot());
  tables = request("GET", "/api/wifi/snapshot", "", token).json["tables"];
  EXPECT_EQ(tables["contrats_nettoyage"].size(), 1u);
  EXPECT_FALSE(tables.contains("interventions_nettoyage"));
}

TEST_F(TeamApiTest, AppliedOperationsKeepTheLastThousand) {
  const std::string token = login("awa");
  // The 1001 operations run from op-0 to op-1000, one more than the list holds, so op-0 is the one
  // dropped. Their records share five ids, x0 to x4, which keeps the table small.
  for (int i = 0; i < 1001; ++i) {
    ASSERT_EQ(upsert(token, "op-" + std::to_string(i), {{"id", "x" + std::to_string(i % 5)}}, std::nullopt,
                     "caisse_nettoyage")
                  .status,
              200);
  }
  // A repeat must not be added to the list again: if this one were, op-1, now the oldest, would
  // fall out and the next check would fail.
  EXPECT_EQ(upsert(token, "op-1000", {{"id", "x"}}, std::nullopt, "caisse_nettoyage").json["idempotent"], true);
  EXPECT_EQ(upsert(token, "op-1", {{"id", "x"}}, std::nullopt, "caisse_nettoyage").json["idempotent"], true);
  // op-0 fell out of the list: the same identifier is applied again.
  EXPECT_EQ(upsert(token, "op-0", {{"id", "x"}}, std::nullopt, "caisse_nettoyage").json.contains("record"), true);
}

TEST_F(TeamApiTest, TableThatIsNotAListRefusesUpserts) {
  Json snapshot = base_snapshot();
  // The table is an object where a list of records is expected. The upsert is refused, and the
  // published content is not replaced by a new list.
  snapshot["tables"]["stocks_nettoyage"] = {{"a", 1}};
  publish(snapshot);
  Answer answer = upsert(login("awa"), "op", {{"id", "r"}}, std::nullopt, "stocks_nettoyage");
  EXPECT_EQ(answer.status, 400);
  // The publication alone accounts for the step from revision 2 to 3; the refused upsert adds
  // nothing.
  EXPECT_EQ(pull()["revision"], 3);
}

}  // namespace
}  // namespace korvel::team::testing
