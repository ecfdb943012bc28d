/*
 * Exercises sign-in by proof from the hash functions up to the sessions it opens. The hash and
 * proof functions are held to fixed vectors, then the challenge store is driven directly with
 * explicit times. The HTTP tests follow the phone's path: ask for a challenge, turn the account's
 * stored values into proofs over it, post them to the login route, then use the token. Server-side
 * time comes from the fixture's clock, so expiry and session age move only when a test advances
 * it.
 */
#include "team_harness.h"

namespace korvel::team::testing {
namespace {

// The loop variable is unsigned char because a byte such as 0xe3 held in a signed char would shift
// to a negative index; here it gives 14 then 3, "e3".
std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(SignInProof, Sha256AndHmacGiveTheStandardVectors) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a block, so
  // the padding spills into a second block.
  EXPECT_EQ(hex(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1,000,000 bytes are exactly 15,625 blocks of 64, which leaves the padding a block of its own.
  EXPECT_EQ(hex(sha256(std::string(1000000, 'a'))), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than a block is hashed first.
  EXPECT_EQ(hmac_sha256_hex(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // The first argument is the key; the other three are joined by newlines in this order. Both ends
  // must build the same bytes or no proof matches.
  EXPECT_EQ(sign_in_proof("k", "pin", "d", "awa"), hmac_sha256_hex("k", "pin\nd\nawa"));
}

TEST(SignInChallengesTest, EachIsTakenOnceForItsIdentifierWithinAMinute) {
  SignInChallenges challenges;
  challenges.give("a", "awa", 1000);
  challenges.give("b", "awa", 1000);
  challenges.give("c", "awa", 1000);
  EXPECT_FALSE(challenges.take("a", "yao", 1000));  // another account's, and gone
  EXPECT_FALSE(challenges.take("a", "awa", 1000));
  // The limit is exclusive: 59,999 ms after being given a challenge is still good, at 60,000 ms it
  // is not.
  EXPECT_TRUE(challenges.take("b", "awa", 1000 + 59'999));
  EXPECT_FALSE(challenges.take("b", "awa", 1000 + 59'999));
  EXPECT_FALSE(challenges.take("c", "awa", 1000 + 60'000));
  EXPECT_FALSE(challenges.take("inconnu", "awa", 1000));
  // The refused takes of "a" and "c" removed their entries too, so nothing lingers after a failure
  // or an expiry.
  EXPECT_EQ(challenges.size(), 0u);
}

TEST(SignInChallengesTest, TheirNumberIsBoundedTheOldestGoingFirst) {
  SignInChallenges challenges;
  for (std::size_t i = 0; i < SignInChallenges::kMaxChallenges + 10; ++i) {
    challenges.give("d" + std::to_string(i), "awa", 0);
  }
  EXPECT_EQ(challenges.size(), SignInChallenges::kMaxChallenges);
  // Ten more than the bound were given, so d0 to d9 were dropped and d10 is the oldest left. All
  // share time 0: the order of giving decides, not the time.
  EXPECT_FALSE(challenges.take("d9", "awa", 0));
  EXPECT_TRUE(challenges.take("d10", "awa", 0));
  // Taking and giving many times keeps the memory bounded too.
  for (std::size_t i = 0; i < 5 * SignInChallenges::kMaxChallenges; ++i) {
    challenges.give("e" + std::to_string(i), "awa", 0);
    EXPECT_TRUE(challenges.take("e" + std::to_string(i), "awa", 0));
  }
  EXPECT_LE(challenges.size(), SignInChallenges::kMaxChallenges);
}

class TeamSignInTest : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    start();
  }
  Json awa() { return {{"identifiant", "awa"}, {"pin_hash_hex", "pin-c-awa"}, {"mot_de_passe_hash_hex", "mdp-c-awa"}}; }
};

TEST_F(TeamSignInTest, AHeardSignInSentAgainIsRefused) {
  const Json body = with_proofs(awa(), challenge_for("awa"));
  // Neither stored value travels.
  EXPECT_EQ(body.dump().find("pin-c-awa"), std::string::npos);
  EXPECT_EQ(body.dump().find("mdp-c-awa"), std::string::npos);
  // This one has to succeed, otherwise the 401 of the identical second post would prove nothing
  // about replay.
  Answer first = post("/api/wifi/login", body);
  ASSERT_EQ(first.status, 200) << first.raw;
  Answer again = post("/api/wifi/login", body);
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.json["erreur"], "Défi de connexion expiré ou déjà utilisé : recommencez la connexion.");
  EXPECT_FALSE(again.json.contains("token"));
}

TEST_F(TeamSignInTest, TheStoredValuesSentAsBeforeNoLongerSignIn) {
  // A challenge is outstanding for the account, so the refusal below is not for want of one having
  // been given.
  challenge_for("awa");
  Answer old_style = post("/api/wifi/login", awa());
  EXPECT_EQ(old_style.status, 401);
  Json with_challenge = awa();
  with_challenge["defi"] = challenge_for("awa");
  with_challenge["preuve_pin"] = "pin-c-awa";
  with_challenge["preuve_mot_de_passe"] = "mdp-c-awa";
  Answer stored_as_proof = post("/api/wifi/login", with_challenge);
  EXPECT_EQ(stored_as_proof.status, 401);
  // Being told of the PIN rather than of the challenge shows that the challenge was accepted and
  // the proof itself compared and refused.
  EXPECT_EQ(stored_as_proof.json["erreur"], "Code PIN incorrect.");
}

TEST_F(TeamSignInTest, AChallengeLivesAMinuteAndServesOneAccountOnce) {
  struct Case {
    const char* what;
    std::uint64_t wait_ms;
    const char* asked_for;
    int status;
  };
  // Each case asks for a fresh challenge, so the waits do not add up although the clock keeps
  // advancing from one case to the next.
  for (const Case& c : {Case{"within the minute", 59'000, "awa", 200}, Case{"past the minute", 60'000, "awa", 401},
                        Case{"given for another account", 0, "yao", 401}}) {
    const std::string challenge = challenge_for(c.asked_for);
    clock_->advance(c.wait_ms);
    Answer answer = post("/api/wifi/login", with_proofs(awa(), challenge));
    EXPECT_EQ(answer.status, c.status) << c.what;
  }
  // A failed sign-in used its challenge up as well: the right proofs on it are refused.
  const std::string challenge = challenge_for("awa");
  Json wrong = awa();
  wrong["pin_hash_hex"] = "pin-c-awb";
  EXPECT_EQ(post("/api/wifi/login", with_proofs(wrong, challenge)).status, 401);
  EXPECT_EQ(post("/api/wifi/login", with_proofs(awa(), challenge)).status, 401);
  // A new challenge signs in at once: the two refusals came from the proof and the spent
  // challenge, and did not lock the account.
  EXPECT_EQ(sign_in(awa()).status, 200);
}

class TeamDeviceSessionsTest : public TeamSignInTest {
 protected:
  // A failed login is reported but does not stop the test; it returns an empty token when the
  // answer holds none.
  std::string login_on(const std::string& who, const std::string& device) {
    Answer answer = sign_in({{"identifiant", who},
                             {"pin_hash_hex", "pin-" + id_of(who)},
                             {"mot_de_passe_hash_hex", "mdp-" + id_of(who)},
                             {"appareil_id", device}});
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.json.value("token", "");
  }
  int read(const std::string& token) { return request("GET", "/api/wifi/snapshot", "", token).status; }
};

TEST_F(TeamDeviceSessionsTest, RevokingADeviceEndsEverySessionItOpened) {
  const std::string first = login_on("awa", "tel-1");
  clock_->advance(1000);
  const std::string again = login_on("awa", "tel-1");
  const std::string other_device = login_on("awa", "tel-2");
  const std::string other_account = login_on("yao", "tel-1");
  // Only the later token is named, yet the earlier one ends with it because account and device id
  // both match. Sharing just one of them, as tel-2 or yao does, is not enough.
  command("revoquer_session_wifi", {{"token", again}});
  EXPECT_EQ(read(again), 401);
  EXPECT_EQ(read(first), 401);
  EXPECT_EQ(read(other_device), 200);
  EXPECT_EQ(read(other_account), 200);
  const std::string without_id = login("awa");
  // A session without an id ends alone.
  command("revoquer_session_wifi", {{"token", without_id}});
  EXPECT_EQ(read(without_id), 401);
  EXPECT_EQ(read(other_device), 200);
}

TEST_F(TeamDeviceSessionsTest, AnAccountKeepsThreeLiveSessionsTheOldestEndingPastThat) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 5; ++i) {
    tokens.push_back(login_on("awa", "tel-" + std::to_string(i)));
    // Spacing the logins a second apart gives each session a distinct age, so which one is oldest
    // is never a tie.
    clock_->advance(1000);
  }
  const std::string yao = login("yao");
  for (int i = 0; i < 5; ++i) {
    Answer answer = request("GET", "/api/wifi/snapshot", "", tokens[i]);
    // Five logins against a limit of three: sessions 0 and 1 were ended by the fourth and fifth,
    // while 2, 3 and 4 still read.
    EXPECT_EQ(answer.status, i < 2 ? 401 : 200) << i;
    if (i < 2) {
      EXPECT_EQ(answer.json["erreur"],
                "Session fermée : ce compte s'est connecté sur un autre appareil (3 sessions au plus).");
    }
  }
  EXPECT_EQ(read(yao), 200);
  // Three for awa and one for yao: the limit counts per account, and ended sessions are not
  // listed.
  EXPECT_EQ(command("etat_serveur_wifi")["sessions"].size(), 4u);
}

}  // namespace
}  // namespace korvel::team::testing
