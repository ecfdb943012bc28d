// What a stranger on the Wi-Fi can send, tried on real sockets: guessing
// PINs and invitation codes on a test clock, large bodies before any
// credential, held and dripping connections, huge versions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <thread>

#include "http/server.h"
#include "team_harness.h"
#include "team_server/attempts.h"
#include "team_server/body_budget.h"
#include "team_server/endpoints.h"

namespace korvel::team::testing {
namespace {

using namespace std::chrono_literals;

using korvel::testing::connect_from;
using korvel::testing::read_to_end;
using korvel::testing::send_all;

// Seconds named by "Trop de tentatives : réessayez dans {n} s.", 0 otherwise.
std::uint64_t wait_seconds(const Answer& answer) {
  const std::string message = answer.json.value("erreur", "");
  const std::string prefix = "Trop de tentatives : réessayez dans ";
  if (message.rfind(prefix, 0) != 0) return 0;
  return std::stoull(message.substr(prefix.size()));
}

class TeamLimitsTest : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    Json snapshot = base_snapshot();
    snapshot["invitations"] = {
        {{"code", "482913"}, {"statut", "active"}, {"collaborateur_id", "c-yao"}, {"expire_le_ms", kStart + 3600000}}};
    start(snapshot);
  }

  Answer from(const std::string& source, const std::string& raw) {
    int fd = connect_from(source, port_);
    if (fd < 0) return {};
    send_all(fd, raw);
    Answer answer = parse_answer(read_to_end(fd));
    ::close(fd);
    return answer;
  }
  Answer post_from(const std::string& source, const std::string& path, const Json& body) {
    const std::string text = body.dump();
    return from(source,
                "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
  }
  // A phone's sign-in from `source`: its challenge, then its proofs.
  Answer sign_in_from(const std::string& source, const Json& body) {
    const std::string who = body.value("identifiant", "");
    Answer salt = from(source, "GET /api/wifi/salt?identifiant=" + who + " HTTP/1.1\r\n\r\n");
    const std::string challenge = salt.json.is_object() ? salt.json.value("defi", "") : "";
    return post_from(source, "/api/wifi/login", with_proofs(body, challenge));
  }
  Answer right_pin(const std::string& source, const std::string& who) {
    return sign_in_from(
        source,
        {{"identifiant", who}, {"pin_hash_hex", "pin-" + id_of(who)}, {"mot_de_passe_hash_hex", "mdp-" + id_of(who)}});
  }
  Answer wrong_pin(const std::string& source, const std::string& who) {
    return sign_in_from(source, {{"identifiant", who}, {"pin_hash_hex", "devine"}});
  }

  // Tries as fast as the server lets it for `period` of test time, moving the
  // clock by the wait each 429 names. Returns the attempts the server judged.
  int guess_for(std::uint64_t period, const std::function<Answer(int)>& attempt) {
    const std::uint64_t end = clock_->now_ms() + period;
    int judged = 0;
    for (int i = 0; clock_->now_ms() < end; ++i) {
      Answer answer = attempt(i);
      if (answer.status == 429) {
        const std::uint64_t wait = wait_seconds(answer);
        EXPECT_GT(wait, 0u) << answer.body;
        clock_->advance(wait * 1000);
      } else {
        EXPECT_TRUE(answer.status == 401 || answer.status == 404) << answer.raw;
        ++judged;
        clock_->advance(10);
      }
    }
    return judged;
  }
};

TEST_F(TeamLimitsTest, WrongPinsMakeTheAccountWaitLongerEachTimeOnThatAddress) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong_pin("127.0.0.2", "yao").status, 401);
  // The sixth failure starts a 2-second wait, the next a 4-second one.
  EXPECT_EQ(wrong_pin("127.0.0.2", "yao").status, 401);
  Answer refused = wrong_pin("127.0.0.2", "yao");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.head.substr(0, 31), "HTTP/1.1 429 Too Many Requests\r");
  EXPECT_EQ(refused.json, (Json{{"ok", false}, {"erreur", "Trop de tentatives : réessayez dans 2 s."}}));
  // The wait belongs to the account on that address: the real user, on
  // another address, signs in with the right PIN.
  EXPECT_EQ(right_pin("127.0.0.3", "yao").status, 200);
  // Other accounts are not held up.
  EXPECT_EQ(login("awa").empty(), false);
  clock_->advance(2000);
  EXPECT_EQ(wrong_pin("127.0.0.2", "yao").status, 401);
  EXPECT_EQ(wait_seconds(wrong_pin("127.0.0.2", "yao")), 4u);
  clock_->advance(4000);
  // A successful sign-in forgets the failures of the account on that address.
  EXPECT_EQ(right_pin("127.0.0.2", "yao").status, 200);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(wrong_pin("127.0.0.2", "yao").status, 401);
}

// An hour of guesses from fifty addresses: the real user, on the address it
// signed in from before, still signs in at once; a new address meets the
// account's bound over every address.
TEST_F(TeamLimitsTest, GuessesFromOtherAddressesNeverLockOutTheRealUser) {
  ASSERT_EQ(right_pin("127.0.0.3", "lea").status, 200);
  const int judged =
      guess_for(3600000, [&](int i) { return wrong_pin("127.0.0." + std::to_string(10 + i % 50), "lea"); });
  EXPECT_LE(judged, 100);
  wrong_pin("127.0.0.98", "lea");
  EXPECT_EQ(right_pin("127.0.0.3", "lea").status, 200);
  EXPECT_EQ(right_pin("127.0.0.99", "lea").status, 429);
}

TEST_F(TeamLimitsTest, AtMostAboutAHundredPinsAnHourOnOneAccountFromFiftyAddresses) {
  const int judged =
      guess_for(3600000, [&](int i) { return wrong_pin("127.0.0." + std::to_string(10 + i % 50), "lea"); });
  EXPECT_LE(judged, 100);
  EXPECT_GE(judged, 50);
}

TEST_F(TeamLimitsTest, AtMostOnePercentOfInvitationCodesIn15MinutesFromFiftyAddresses) {
  // Each address guesses on its own clock window; the bound per address
  // times fifty must stay under 10,000 codes.
  const std::uint64_t start = clock_->now_ms();
  int total = 0;
  for (int address = 0; address < 50; address += 7) {
    clock_->set(start);
    const std::string source = "127.0.1." + std::to_string(address + 1);
    total += guess_for(900000, [&](int i) {
      return post_from(source, "/api/wifi/rejoindre", {{"code", std::to_string(100000 + i)}});
    });
  }
  const int addresses_tried = (50 + 6) / 7;
  EXPECT_LE(total * 50 / addresses_tried, 10000);
  // The real code still works from an address that has not been guessing.
  clock_->set(start);
  EXPECT_EQ(post_from("127.0.2.1", "/api/wifi/rejoindre", {{"code", "482913"}}).status, 200);
}

TEST_F(TeamLimitsTest, FailedSaltLookUpsAreLimitedPerAddress) {
  // Thirty unknown identifiers are free; the next failure starts a wait.
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(from("127.0.0.5", "GET /api/wifi/salt?identifiant=x" + std::to_string(i) + " HTTP/1.1\r\n\r\n").status,
              404);
  }
  EXPECT_EQ(from("127.0.0.5", "GET /api/wifi/salt?identifiant=yao HTTP/1.1\r\n\r\n").status, 429);
  clock_->advance(1000);
  EXPECT_EQ(from("127.0.0.5", "GET /api/wifi/salt?identifiant=yao HTTP/1.1\r\n\r\n").status, 200);
  // Found accounts cost nothing, and other addresses are not held up.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(from("127.0.0.6", "GET /api/wifi/salt?identifiant=yao HTTP/1.1\r\n\r\n").status, 200);
  }
}

TEST_F(TeamLimitsTest, LargeBodiesWithoutCredentialsAreRefusedBeforeTheyAreRead) {
  struct Case {
    std::string head;
    int status;
    std::string erreur;
  };
  const std::vector<Case> cases = {
      {"POST /api/wifi/login HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n", 413, "Requête trop volumineuse."},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 9000\r\n\r\n", 413, "Requête trop volumineuse."},
      {"POST /api/wifi/logout HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", 413, "Requête trop volumineuse."},
      {"GET /api/wifi/salt HTTP/1.1\r\nContent-Length: 10000\r\n\r\n", 413, "Requête trop volumineuse."},
      {"POST /api/wifi/mutate HTTP/1.1\r\nContent-Length: 4194304\r\n\r\n", 401, "Jeton de session manquant."},
      {"POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer abc\r\nContent-Length: 4194304\r\n\r\n", 401,
       "Session inconnue ou expirée."},
  };
  for (const Case& c : cases) {
    // Only the head is sent and the connection stays open: the answer comes
    // without the server waiting for the announced body.
    int fd = connect_from("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_all(fd, c.head));
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 3000), 1) << c.head;
    Answer answer = parse_answer(read_to_end(fd));
    ::close(fd);
    EXPECT_EQ(answer.status, c.status) << c.head;
    EXPECT_EQ(answer.json.value("erreur", ""), c.erreur) << c.head;
  }
  // A body within the cap is still read and answered.
  EXPECT_EQ(post("/api/wifi/rejoindre", {{"code", "482913"}, {"pad", std::string(7000, 'p')}}).status, 200);
}

// More readers' changes of the largest size than the budget of bodies in
// flight holds, all left unsent: each is refused from its head, and an
// operator's change still goes through.
TEST_F(TeamLimitsTest, AReadersChangeIsRefusedFromItsHead) {
  const std::string reader = login("lea");
  std::vector<int> open;
  for (std::size_t i = 0; i <= kChangeBodiesInFlight / http::kMaxBody; ++i) {
    int fd = connect_from("127.0.0.1", port_);
    ASSERT_GE(fd, 0);
    open.push_back(fd);
    ASSERT_TRUE(send_all(fd, "POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer " + reader +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(http::kMaxBody) + "\r\n\r\n{"));
    pollfd ready{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 3000), 1) << i;
    Answer answer = parse_answer(read_to_end(fd));
    EXPECT_EQ(answer.status, 403) << i;
    EXPECT_EQ(answer.json.value("erreur", ""), "Rôle Lecteur : accès strictement en lecture seule.");
  }
  EXPECT_EQ(server_->core().change_bodies.in_use(), 0u);
  EXPECT_EQ(upsert(login("yao"), "op-1", {{"id", "r1"}, {"statut", "ok"}}).status, 200);
  for (int fd : open) ::close(fd);
}

TEST_F(TeamLimitsTest, ChangesHoldingTooManyValuesAreNotBuilt) {
  const std::string token = login("awa");
  Json record = {{"id", "r-large"}, {"liste", Json::array()}};
  for (int i = 0; i < 25000; ++i) record["liste"].push_back(Json::object());
  Answer answer = upsert(token, "op-large", record);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.json["erreur"], "Paramètres de mutation incomplets (table/op_uuid).");
  record["liste"] = "1, 2, 3";
  EXPECT_EQ(upsert(token, "op-small", record).status, 200);
}

TEST(JsonLimits, ElementCountIsCheckedBeforeParsing) {
  std::string many = "[";
  for (int i = 0; i < 100; ++i) many += i ? ",{}" : "{}";
  many += "]";
  std::string error;
  EXPECT_FALSE(parse_json(many, &error, 150).has_value());
  EXPECT_EQ(error, "plus de 150 valeurs");
  EXPECT_TRUE(parse_json(many, nullptr, 250).has_value());
  EXPECT_TRUE(parse_json(many).has_value());
  // Commas and brackets inside texts are not values.
  EXPECT_TRUE(parse_json("{\"a\":\"[,,,,,,,,{{{{\"}", nullptr, 3).has_value());
}

TEST_F(TeamLimitsTest, VersionsPastTwoToThe53AreRefused) {
  const std::string token = login("awa");
  const std::string too_large = "Numéro de version trop grand (au-delà de 9007199254740991).";
  for (std::uint64_t base : {std::uint64_t{18446744073709551615ULL}, std::uint64_t{9007199254740991ULL}}) {
    Answer answer = upsert(token, "op-" + std::to_string(base), {{"id", "r1"}}, base);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.json["erreur"], too_large);
  }
  // A record stored just below the limit takes one more change...
  Json snapshot = base_snapshot();
  snapshot["tables"]["contrats_nettoyage"][0]["version_enregistrement"] = 9007199254740990ULL;
  publish(snapshot);
  Answer last = upsert(token, "op-last", {{"id", "r1"}}, 9007199254740990ULL);
  ASSERT_EQ(last.status, 200) << last.body;
  EXPECT_EQ(last.json["record"]["version_enregistrement"], 9007199254740991ULL);
  // ...and nothing goes past it; the stored record stays as it is.
  EXPECT_EQ(upsert(token, "op-after", {{"id", "r1"}}).json["erreur"], too_large);
  EXPECT_EQ(pull()["mutations"].size(), 1u);
}

TEST_F(TeamLimitsTest, LogoutWithAMadeUpTokenWritesNothing) {
  EXPECT_EQ(post("/api/wifi/logout", Json::object(), std::string(64, 'f')).status, 200);
  EXPECT_FALSE(std::filesystem::exists(state_file()));
  const std::string token = login("awa");
  std::filesystem::remove(state_file());
  EXPECT_EQ(post("/api/wifi/logout", Json::object(), token).status, 200);
  EXPECT_TRUE(std::filesystem::exists(state_file()));
}

TEST_F(TeamLimitsTest, ConnectionsPerAddressAreCapped) {
  std::vector<int> held;
  for (std::size_t i = 0; i < http::kMaxConnectionsPerAddress; ++i) {
    int fd = connect_from("127.0.0.7", port_);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  // The server sees them in the order they were made; one more from the same
  // address is closed without an answer once it is accepted.
  std::this_thread::sleep_for(200ms);
  Answer refused = from("127.0.0.7", "GET /api/wifi/info HTTP/1.1\r\n\r\n");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(from("127.0.0.8", "GET /api/wifi/info HTTP/1.1\r\n\r\n").status, 200);
  ::close(held.back());
  held.pop_back();
  // Once one of them closes, the address gets in again.
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    served = from("127.0.0.7", "GET /api/wifi/info HTTP/1.1\r\n\r\n").status == 200;
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
  for (int fd : held) ::close(fd);
}

TEST(ConnectionCounter, TotalAndPerAddressCaps) {
  http::ConnectionCounter counter(3, 2);
  EXPECT_TRUE(counter.admit("a"));
  EXPECT_TRUE(counter.admit("a"));
  EXPECT_FALSE(counter.admit("a"));
  EXPECT_TRUE(counter.admit("b"));
  EXPECT_FALSE(counter.admit("c"));
  counter.release("a");
  EXPECT_TRUE(counter.admit("c"));
  EXPECT_EQ(counter.open(), 3u);
}

TEST(BodyBudget, HoldsGiveTheirBytesBackWhenTheLastCopyGoes) {
  BodyBudget budget(100);
  auto first = budget.take(60);
  ASSERT_TRUE(first);
  EXPECT_FALSE(budget.take(41));  // one byte past the ceiling
  EXPECT_FALSE(budget.take(std::numeric_limits<std::uint64_t>::max()));
  auto second = budget.take(40);
  ASSERT_TRUE(second);
  EXPECT_TRUE(budget.take(0));
  EXPECT_EQ(budget.in_use(), 100u);
  auto copy = first;
  first.reset();
  EXPECT_EQ(budget.in_use(), 100u);
  copy.reset();
  EXPECT_EQ(budget.in_use(), 40u);
  {
    // A hold may outlive its budget.
    std::shared_ptr<const void> late;
    {
      BodyBudget short_lived(10);
      late = short_lived.take(10);
    }
    late.reset();
  }
  second.reset();
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_TRUE(budget.take(100));
}

TEST_F(TeamLimitsTest, ADripAfterTheAnswerIsCutWithinTheDrainLimit) {
  int fd = connect_from("127.0.0.9", port_);
  ASSERT_GE(fd, 0);
  // A whole request, then one more byte every 100 ms, for ever.
  ASSERT_TRUE(send_all(fd, "GET /api/wifi/info HTTP/1.1\r\n\r\n"));
  const auto begin = std::chrono::steady_clock::now();
  bool cut = false;
  while (std::chrono::steady_clock::now() - begin < 10s) {
    if (::send(fd, "x", 1, MSG_NOSIGNAL) < 0) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  const auto took = std::chrono::steady_clock::now() - begin;
  ::close(fd);
  EXPECT_TRUE(cut);
  EXPECT_LT(took, http::kDrainLimit + 2s);
}

TEST_F(TeamLimitsTest, ABodyRefusedFromItsHeadIsReadNoFurtherThanTheDrainAllows) {
  int fd = connect_from("127.0.0.10", port_);
  ASSERT_GE(fd, 0);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // 32 MiB posted to the sign-in, more than the socket buffers on both sides
  // can hold: a server that read it all (to drop it) would let it through.
  const std::size_t total = std::size_t{32} << 20;
  ASSERT_TRUE(send_all(fd, "POST /api/wifi/login HTTP/1.1\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n"));
  const std::string chunk(65536, '1');
  std::size_t sent = 0;
  while (sent < total) {
    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(fd);
  EXPECT_LT(sent, total);
  // The server goes on serving.
  EXPECT_EQ(send("GET /api/wifi/info HTTP/1.1\r\n\r\n").status, 200);
}

TEST(AttemptLimiter, ForgetsAfterAQuietPeriodAndKeepsItsTableBounded) {
  AttemptLimiter limiter({1, 1000, 4000, 60000});
  limiter.failed("k", 0);
  EXPECT_EQ(limiter.wait_ms("k", 0), 0u);
  limiter.failed("k", 0);
  EXPECT_EQ(limiter.wait_ms("k", 0), 1000u);
  limiter.failed("k", 1000);
  EXPECT_EQ(limiter.wait_ms("k", 1000), 2000u);
  limiter.failed("k", 3000);
  limiter.failed("k", 7000);
  EXPECT_EQ(limiter.wait_ms("k", 7000), 4000u);  // the ceiling
  limiter.failed("k", 200000);                   // after the quiet period: first failure again
  EXPECT_EQ(limiter.wait_ms("k", 200000), 0u);
  for (std::size_t i = 0; i < kMaxAttemptKeys + 10; ++i) limiter.failed("x" + std::to_string(i), 300000 + i);
  EXPECT_LE(limiter.size(), kMaxAttemptKeys);
  EXPECT_EQ(too_many_attempts_message(1), "Trop de tentatives : réessayez dans 1 s.");
  EXPECT_EQ(too_many_attempts_message(59001), "Trop de tentatives : réessayez dans 60 s.");
}

}  // namespace
}  // namespace korvel::team::testing
