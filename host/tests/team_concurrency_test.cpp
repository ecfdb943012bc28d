/*
 * Puts one team server under simultaneous requests and checks that nothing is lost, doubled or
 * blocked. Devices sign in and send changes from their own threads, while the principal side pulls
 * the queued mutations and publishes snapshots. The checks then compare the revision, the pulled
 * operations and the state file with totals worked out from the number of requests sent. Threads
 * are joined before their results are read, so only counters touched while they run need to be
 * atomic.
 */
#include <atomic>
#include <set>
#include <thread>

#include "team_harness.h"

namespace korvel::team::testing {
namespace {

class TeamConcurrencyTest : public TeamTest {
 protected:
  void SetUp() override {
    // GoogleTest runs only the most derived SetUp, so the base one has to be called here, before
    // the server starts.
    TeamTest::SetUp();
    start();
  }
};

TEST_F(TeamConcurrencyTest, SameOperationFromTwoDevicesAppliesOnce) {
  const std::string phone = login("awa", "Téléphone");
  const std::string tablet = login("awa", "Tablette");
  for (int round = 0; round < 20; ++round) {
    const std::string op = "op-" + std::to_string(round);
    // A start gate: each thread spins until both have arrived, so the two requests with the same
    // operation id leave nearly together.
    std::atomic<int> ready{0};
    Answer answers[2];
    std::thread senders[2];
    for (int i = 0; i < 2; ++i) {
      senders[i] = std::thread([&, i] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        answers[i] = upsert(i == 0 ? phone : tablet, op, {{"id", "r1"}, {"par", i}});
      });
    }
    for (auto& sender : senders) sender.join();
    ASSERT_EQ(answers[0].status, 200);
    ASSERT_EQ(answers[1].status, 200);
    // Each bool counts as 0 or 1, so a sum of 1 means exactly one device got the record and the
    // other the idempotent reply, whichever won.
    const int applied = answers[0].json.contains("record") + answers[1].json.contains("record");
    const int repeated = answers[0].json.value("idempotent", false) + answers[1].json.value("idempotent", false);
    EXPECT_EQ(applied, 1) << round;
    EXPECT_EQ(repeated, 1) << round;
  }
  Json pulled = pull();
  ASSERT_EQ(pulled["mutations"].size(), 20u);
  // Starting from revision 2, the 20 applied operations give 22; the repeats and the two sign-ins
  // add nothing.
  EXPECT_EQ(pulled["revision"], 22);
  Json tables = request("GET", "/api/wifi/snapshot", "", phone).json["tables"];
  EXPECT_EQ(tables["contrats_nettoyage"][0]["version_enregistrement"], 25);
}

TEST_F(TeamConcurrencyTest, ManyDevicesAndThePrincipalLeaveAConsistentState) {
  constexpr int kDevices = 12;
  constexpr int kChanges = 15;
  // One account per device: an account keeps three live sessions at most.
  const Json snapshot = snapshot_with_devices(kDevices);
  publish(snapshot);
  std::vector<std::string> tokens;
  for (int i = 0; i < kDevices; ++i)
    tokens.push_back(login("dev" + std::to_string(i), "Appareil " + std::to_string(i)));

  std::atomic<bool> devices_done{false};
  std::atomic<int> failures{0};
  std::atomic<int> publishes{0};
  // Keeps duplicates, so an operation pulled twice stays visible. It has no lock: the principal
  // thread fills it alone, and the main thread touches it only after the join.
  std::multiset<std::string> pulled_ops;
  // The principal pulls and republishes while the devices work.
  std::thread principal([&] {
    while (!devices_done.load()) {
      const Json taken = pull();
      for (const auto& entry : taken["mutations"]) pulled_ops.insert(entry["op_uuid"].get<std::string>());
      publish(snapshot);
      publishes.fetch_add(1);
    }
  });
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      for (int c = 0; c < kChanges; ++c) {
        const std::string op = "d" + std::to_string(d) + "-c" + std::to_string(c);
        Answer changed =
            upsert(tokens[d], op, {{"id", "n-" + op}, {"auteur", d}}, std::nullopt, "interventions_nettoyage");
        if (changed.status != 200 || !changed.json.contains("record")) failures.fetch_add(1);
        Answer read = request("GET", "/api/wifi/snapshot", "", tokens[d]);
        if (read.status != 200 || !read.json["tables"].is_object()) failures.fetch_add(1);
      }
    });
  }
  for (auto& device : devices) device.join();
  devices_done.store(true);
  principal.join();
  // Changes accepted after the principal's last pull are still queued, so this pull must come
  // after both joins.
  const Json last = pull();
  for (const auto& entry : last["mutations"]) pulled_ops.insert(entry["op_uuid"].get<std::string>());

  EXPECT_EQ(failures.load(), 0);
  // Every accepted change came out of exactly one pull.
  ASSERT_EQ(pulled_ops.size(), static_cast<std::size_t>(kDevices * kChanges));
  // The size alone would miss one lost operation offset by one pulled twice: 180 entries, but only
  // 179 distinct.
  EXPECT_EQ(std::set<std::string>(pulled_ops.begin(), pulled_ops.end()).size(), pulled_ops.size());
  // 2, then the devices' accounts published, each change, each republication.
  const std::uint64_t expected_revision = 2 + 1 + kDevices * kChanges + publishes.load();
  // With 3 republications, for example, 2 + 1 + 180 + 3 = 186.
  EXPECT_EQ(command("etat_serveur_wifi")["revision"], expected_revision);
  EXPECT_EQ(command("etat_serveur_wifi")["sessions"].size(), static_cast<std::size_t>(kDevices));
  Json file = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(file["applied_op_uuids"].size(), static_cast<std::size_t>(kDevices * kChanges));
}

TEST_F(TeamConcurrencyTest, SlowAndBrokenClientsDoNotHoldOthersUp) {
  // Connections that send nothing, half a head or a short body stay open on
  // their own threads while other requests are answered.
  std::vector<korvel::testing::Socket> idle;
  for (int i = 0; i < 20; ++i) {
    const auto fd = korvel::testing::connect_from("127.0.0.1", port_);
    ASSERT_NE(fd, platform::kNoSocket);
    // Odd clients never send the blank line ending the head; even ones send 1 of 50 announced body
    // bytes.
    const std::string partial =
        i % 2 ? "GET / HTTP/1.1\r\n" : "POST /api/wifi/login HTTP/1.1\r\nContent-Length: 50\r\n\r\n{";
    korvel::testing::send_all(fd, partial);
    idle.push_back(fd);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(request("GET", "/api/wifi/info").status, 200);
  for (const auto fd : idle) platform::close_socket(fd);
}

}  // namespace
}  // namespace korvel::team::testing
