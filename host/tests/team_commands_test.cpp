/*
 * Drives the team server through its registered commands, invoked by name with JSON arguments, and
 * checks the effect both in their answers and over raw HTTP on the port the server really took.
 * The state outlives a stop, so a test can publish first and start later. One revision counter
 * runs through the cases: it begins at 1 and goes up by one for a snapshot that parses or an
 * accepted change, while logins, pulls and stops leave it alone. A few cases call the rank and
 * address functions directly, with no server.
 */
#include <thread>

#include "team_harness.h"
#include "team_server/listener.h"

namespace korvel::team::testing {
namespace {

using korvel::testing::only_loopback_network;

// A socket listening on 0.0.0.0:port, or -1.
platform::SocketHandle occupy(std::uint16_t port) {
  // The result is a variant, so get_if gives null when the port could not be opened and the caller
  // sees kNoSocket. On success the caller owns the handle and holds the port until it passes it to
  // platform::close_socket.
  auto opened = platform::open_tcp_listener("0.0.0.0", port);
  auto* listener = std::get_if<platform::TcpListener>(&opened);
  return listener ? listener->handle : platform::kNoSocket;
}

using TeamCommandsTest = TeamTest;

TEST_F(TeamCommandsTest, StatusBeforeAndAfterStart) {
  EXPECT_EQ(command("etat_serveur_wifi"), Json({{"actif", false},
                                                {"ip", "127.0.0.1"},
                                                {"port", 47820},
                                                {"url_base", ""},
                                                {"sessions", Json::array()},
                                                {"revision", 1}}));
  Json status = start();
  EXPECT_EQ(status["actif"], true);
  EXPECT_EQ(status["url_base"], "http://" + status["ip"].get<std::string>() + ":" + std::to_string(port_));
  EXPECT_EQ(status["revision"], 2);
  EXPECT_EQ(parse_answer(raw_exchange(port_, "GET /api/wifi/info HTTP/1.1\r\n\r\n")).status, 200);

  // Started again while running: nothing new opens, the snapshot still applies.
  Json again = start(Json{{"app_nom", "Autre"}}, 47000);
  // The 47000 asked for is ignored because the running listener is kept; only the snapshot in the
  // same call takes effect, as the revision and the new app_nom show.
  EXPECT_EQ(again["port"], status["port"]);
  EXPECT_EQ(again["revision"], 3);
  EXPECT_EQ(parse_answer(raw_exchange(port_, "GET /api/wifi/info HTTP/1.1\r\n\r\n")).json["app_nom"], "Autre");

  EXPECT_TRUE(command("arreter_serveur_wifi").is_null());
  Json stopped = command("etat_serveur_wifi");
  EXPECT_EQ(stopped["actif"], false);
  EXPECT_EQ(stopped["url_base"], "");
  EXPECT_EQ(stopped["port"], status["port"]);
  // The state stays: a new start answers the same revision plus the snapshot.
  EXPECT_EQ(start()["revision"], 4);
}

TEST_F(TeamCommandsTest, StartWithInvalidSnapshotSkipsItSilently) {
  // Invoked directly to hand over text that is not JSON. The server starts all the same and the
  // revision stays 1, whereas maj_snapshot_wifi answers a Failure for such text.
  auto result = registry_.invoke("demarrer_serveur_wifi", {{"port", 65535}, {"snapshotJson", "pas du json"}});
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  // The command answers a JSON string whose content is itself JSON text, hence the second parse.
  Json status = Json::parse(std::get<Json>(result).get<std::string>());
  EXPECT_EQ(status["actif"], true);
  EXPECT_EQ(status["revision"], 1);
}

TEST_F(TeamCommandsTest, ArgumentsAreChecked) {
  // command() shows a refusal as an object with an echec member. 70000 is an integer but lies
  // above 65535, the highest TCP port; the next call has a good number in the wrong type.
  EXPECT_TRUE(command("demarrer_serveur_wifi", {{"port", 70000}, {"snapshotJson", "{}"}}).contains("echec"));
  EXPECT_TRUE(command("demarrer_serveur_wifi", {{"port", "47820"}, {"snapshotJson", "{}"}}).contains("echec"));
  EXPECT_TRUE(command("maj_snapshot_wifi", Json::object()).contains("echec"));
  EXPECT_TRUE(command("revoquer_session_wifi", {{"token", 5}}).contains("echec"));
  EXPECT_EQ(command("etat_serveur_wifi")["actif"], false);
}

TEST_F(TeamCommandsTest, PublishingSnapshots) {
  auto result = registry_.invoke("maj_snapshot_wifi", {{"snapshotJson", "{"}});
  ASSERT_TRUE(std::holds_alternative<commands::Failure>(result));
  EXPECT_EQ(std::get<commands::Failure>(result).message.rfind("Snapshot JSON invalide : ", 0), 0u);
  EXPECT_GT(std::get<commands::Failure>(result).message.size(), std::string("Snapshot JSON invalide : ").size());
  // A hundred thousand nested arrays must come back as an ordinary Failure; a parser that recursed
  // once per level could run out of stack here.
  auto deep = registry_.invoke("maj_snapshot_wifi", {{"snapshotJson", std::string(100000, '[')}});
  ASSERT_TRUE(std::holds_alternative<commands::Failure>(deep));

  auto ok = registry_.invoke("maj_snapshot_wifi", {{"snapshotJson", "{}"}});
  ASSERT_TRUE(std::holds_alternative<Json>(ok));
  // The two failed calls above did not count: the first text that parses takes the revision from 1
  // to 2.
  EXPECT_EQ(std::get<Json>(ok), "{\"ok\":true,\"revision\":2}");
  EXPECT_EQ(publish(Json::array())["revision"], 3);  // not an object: only the revision moves
  EXPECT_EQ(publish(base_snapshot())["revision"], 4);

  // Members of the wrong type are skipped.
  publish({{"app_nom", 5}, {"structure", "x"}, {"comptes", {}}, {"tables", Json::array()}, {"tombstones", 1}});
  // An empty object changes no member, so the values checked below are those of base_snapshot(),
  // published before the server was started.
  start(Json::object());
  Answer info = parse_answer(raw_exchange(port_, "GET /api/wifi/info HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(info.json["app_nom"], "KORVEL Lustrado");
  EXPECT_EQ(info.json["structure_nom"], "Net Éclat SARL");
  const std::string token = login("awa");
  EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", token).json["tables"], base_snapshot()["tables"]);
}

TEST_F(TeamCommandsTest, PullTakesEverythingOnce) {
  start();
  const std::string token = login("awa");
  upsert(token, "op-1", {{"id", "a"}});
  upsert(token, "op-2", {{"id", "b"}});
  Json first = pull();
  ASSERT_EQ(first["mutations"].size(), 2u);
  EXPECT_EQ(first["mutations"][0]["op_uuid"], "op-1");
  EXPECT_EQ(first["mutations"][1]["op_uuid"], "op-2");
  EXPECT_TRUE(first["comptes_maj"].is_null());
  EXPECT_TRUE(first["invitations_maj"].is_null());
  EXPECT_EQ(first["sessions"].size(), 1u);
  EXPECT_EQ(first["revision"], 4);
  auto raw = registry_.invoke("tirer_mutations_wifi", Json::object());
  EXPECT_EQ(std::get<Json>(raw).get<std::string>().rfind(
                "{\"comptes_maj\":null,\"invitations_maj\":null,\"mutations\":[],", 0),
            0u);
}

namespace {
std::vector<std::string> operations_of(const Json& pulled) {
  std::vector<std::string> ops;
  for (const auto& m : pulled["mutations"]) ops.push_back(m["op_uuid"].get<std::string>());
  return ops;
}
using Ops = std::vector<std::string>;
}  // namespace

TEST_F(TeamCommandsTest, AnAcknowledgedPullOffersAgainWhatThePrincipalDidNotKeep) {
  start();
  const std::string token = login("awa");
  upsert(token, "op-1", {{"id", "a"}});
  upsert(token, "op-2", {{"id", "b"}});
  auto tirer = [&](std::uint64_t acquitte) { return command("tirer_mutations_wifi", {{"acquitte", acquitte}}); };
  Json first = tirer(0);
  ASSERT_EQ(operations_of(first), (Ops{"op-1", "op-2"}));
  // A later change has a higher rank. Acknowledging a rank covers that change and those below it,
  // so tirer(rank2) leaves only op-3 on offer.
  const auto rank2 = first["mutations"][1]["rang"].get<std::uint64_t>();
  EXPECT_LT(first["mutations"][0]["rang"].get<std::uint64_t>(), rank2);

  // That answer never reached the principal's database: its next pull, still
  // acknowledging nothing new, gets the same changes back before the new one.
  upsert(token, "op-3", {{"id", "c"}});
  Json again = tirer(0);
  EXPECT_EQ(operations_of(again), (Ops{"op-1", "op-2", "op-3"}));
  // It kept the first two only.
  Json rest = tirer(rank2);
  EXPECT_EQ(operations_of(rest), (Ops{"op-3"}));
  EXPECT_TRUE(tirer(rest["mutations"][0]["rang"].get<std::uint64_t>())["mutations"].empty());

  // Without an acknowledgement a pull takes everything once.
  upsert(token, "op-4", {{"id", "d"}});
  EXPECT_EQ(operations_of(pull()), (Ops{"op-4"}));
  // The pull without acquitte removed op-4 for good, so even acknowledging 0 does not bring it
  // back.
  EXPECT_TRUE(tirer(0)["mutations"].empty());

  // An acknowledgement must be a whole, non-negative JSON number. The last value is 2^53, where a
  // double stops telling neighbouring integers apart: 2^53 and 2^53 + 1 read the same.
  for (const Json& wrong : {Json(-1), Json("5"), Json(1.5), Json(9007199254740992ULL)}) {
    EXPECT_TRUE(command("tirer_mutations_wifi", {{"acquitte", wrong}}).contains("echec")) << wrong.dump();
  }
}

TEST(TeamRanks, RiseAcrossRunsOfTheHost) {
  // A change received after a restart ranks above every change of the run before.
  EXPECT_EQ(team::first_rank(0), 1u);
  // One millisecond on the clock leaves room for a thousand ranks: a run that starts at rank r can
  // hand out r to r + 999 and still stay below a run begun 1 ms later.
  EXPECT_GT(team::first_rank(1'700'000'000'001), team::first_rank(1'700'000'000'000) + 999);
  EXPECT_LE(team::first_rank(7'000'000'000'000), text::kMaxExactInteger);  // year 2191
}

TEST_F(TeamCommandsTest, BusyPortMovesToTheNext) {
  FixedPortsLock ports;
  const auto busy = occupy(47820);
  ASSERT_NE(busy, platform::kNoSocket) << "47820 is used by another program";
  Json status = start(base_snapshot(), 0);  // 0 means 47820 first
  EXPECT_EQ(status["port"], 47821);
  command("arreter_serveur_wifi");
  platform::close_socket(busy);
  // Stopping closes the listener at once: the next start gets 47820 back.
  EXPECT_EQ(start(base_snapshot(), 0)["port"], 47820);
  EXPECT_EQ(parse_answer(raw_exchange(47820, "GET /api/wifi/info HTTP/1.1\r\n\r\n")).status, 200);
}

TEST_F(TeamCommandsTest, AllTenPortsBusyLetsTheSystemChoose) {
  FixedPortsLock ports;
  std::vector<platform::SocketHandle> busy;
  // The bound is strict because port is 16 bits wide: with <= 65535 it would wrap to 0 and the
  // loop would never end. That leaves 65535 as the one port from 65530 up that this test does not
  // hold.
  for (std::uint16_t port = 65530; port < 65535; ++port) {
    const auto fd = occupy(port);
    ASSERT_NE(fd, platform::kNoSocket) << port;
    busy.push_back(fd);
  }
  Json status = start(base_snapshot(), 65530);
  const auto port = status["port"].get<std::uint16_t>();
  // Ten ports counted from 65530 would run past 65535, so the search has to end there: either
  // 65535 was free, or the system chose a port, expected below the held ones.
  EXPECT_TRUE(port < 65530 || port == 65535) << port;
  EXPECT_EQ(parse_answer(raw_exchange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n")).status, 200);
  for (const auto fd : busy) platform::close_socket(fd);
}

TEST(TeamAddress, AdvertisedAddressRules) {
  EXPECT_FALSE(advertisable(0x7F000001));  // 127.0.0.1
  EXPECT_FALSE(advertisable(0x7F0A0B0C));
  EXPECT_FALSE(advertisable(0));
  EXPECT_FALSE(advertisable(0xA9FE0101));  // 169.254.1.1
  EXPECT_TRUE(advertisable(0xA9FF0101));   // 169.255.1.1
  EXPECT_TRUE(advertisable(0xC0A80117));   // 192.168.1.23
  EXPECT_TRUE(advertisable(0x0A000005));
  // Loopback destinations give a loopback source: not advertised.
  EXPECT_EQ(advertised_address({"127.0.0.1:80", "127.5.5.5:9"}), "127.0.0.1");
  EXPECT_EQ(advertised_address({}), "127.0.0.1");
}

TEST(TeamAddress, MachineWithoutNetworkAdvertisesLoopback) {
  if (!only_loopback_network()) GTEST_SKIP() << "needs a network namespace with only lo";
  EXPECT_EQ(advertised_address(), "127.0.0.1");
}

}  // namespace
}  // namespace korvel::team::testing
