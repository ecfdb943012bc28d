/*
 * Drives a running team server through publications, changes, deletes and pulls, and compares the
 * raw body of GET /api/wifi/snapshot with a text built from the locked state. The fixture supplies
 * that comparison and an awkward snapshot which the answer tests share. Other tests go one level
 * down: to a view taken before later changes, and to copies handed to the state writer in the
 * wrong order. The last has eight devices write at once, then replaces the server and reads
 * everything back. State is read directly only under core().lock, and requests are sent with that
 * lock free.
 */
#include <sys/stat.h>

#include <future>
#include <random>
#include <thread>

#include "team_harness.h"

// The snapshot answer is written from shared per-record texts without the
// state lock; these tests hold it to the bytes one whole serialisation of the
// same state gives, and the state file to the last state whatever the order
// in which writers finish.
namespace korvel::team::testing {
namespace {

class TeamPublishedTest : public TeamTest {
 protected:
  // The answer as one serialisation of the state would write it, taken under
  // the lock once the request is answered.
  std::string expected_answer(const std::string& account_id) {
    std::lock_guard guard(server_->core().lock);
    const TeamState& state = server_->core().state;
    Json whole = published_json(state);
    // The account must exist in the state: the looked-up index is dereferenced unchecked.
    whole["compte"] = public_account(state.comptes[*find_account_by_id(state, account_id)]);
    whole["ok"] = true;
    whole["revision"] = state.revision;
    return dump(whole);
  }

  // Compares bytes, not parsed JSON, so member order, escapes and number formats count too. A
  // status other than 200 leaves only this helper; the calling test goes on.
  void expect_same_answer(const std::string& token, const std::string& account_id, const std::string& step) {
    Answer answer = request("GET", "/api/wifi/snapshot", "", token);
    ASSERT_EQ(answer.status, 200) << step;
    EXPECT_EQ(answer.body, expected_answer(account_id)) << step;
  }

  static Json varied_snapshot() {
    Json snapshot = base_snapshot();
    snapshot["structure"] = {{"zeta", 1}, {"Alpha", {1.5, -2, nullptr}}, {"nomOrganisme", "Net Éclat SARL"}};
    // Shapes a per-record text could get wrong: an empty table, a null one, one that is an object,
    // a record without id, a numeric id, two records sharing r2, and texts needing escapes.
    snapshot["tables"] = {
        {"plannings", Json::array()},
        {"contrats_nettoyage",
         {{{"id", "r1"}, {"client", "Banque Atlantique"}, {"version_enregistrement", 5}, {"montant", 250000.75}},
          {{"id", "r2"}, {"client", "Clinique \"Les Palmiers\"\n"}, {"note", "é€😀\u0001"}},
          {{"sans_id", true}},
          {{"id", 42}, {"nombre", true}},
          {{"id", "r2"}, {"doublon", true}}}},
        {"caisse_nettoyage", nullptr},
        {"réglages", {{"b", 1}, {"a", Json::array()}}},
        {"stocks_nettoyage", {{{"id", "e1"}, {"nom", "Koné"}, {"imbrique", {{"z", {{"y", 1}}}, {"a", "b"}}}}}},
    };
    // e0 is marked deleted and absent from its table, so that op-6 below can bring a deleted id
    // back.
    snapshot["tombstones"] = {
        {{"table", "stocks_nettoyage"}, {"id", "e0"}, {"deleted_at", "2026-01-01T00:00:00.000Z"}}};
    return snapshot;
  }
};

TEST_F(TeamPublishedTest, AnswerOfAPublishedSnapshotIsItsOwnSerialisation) {
  const Json snapshot = varied_snapshot();
  start(snapshot);
  const std::string token = login("awa");
  Answer answer = request("GET", "/api/wifi/snapshot", "", token);
  ASSERT_EQ(answer.status, 200);
  // Built by hand from the input rather than by published_json, which expected_answer relies on,
  // so a mistake in published_json shows here. Revision 2 is where start() leaves it; signing in
  // does not move it.
  Json whole = {{"compte", public_account(account("c-awa", "Awa", "gestionnaire"))},
                {"ok", true},
                {"revision", 2},
                {"structure", snapshot["structure"]},
                {"tables", snapshot["tables"]},
                {"tombstones", snapshot["tombstones"]}};
  EXPECT_EQ(answer.body, dump(whole));
  expect_same_answer(token, "c-awa", "published");
}

TEST_F(TeamPublishedTest, AnswerAfterChangesAndRepublishingIsTheWholeSerialisation) {
  start(varied_snapshot());
  const std::string awa = login("awa");
  const std::string yao = login("yao");
  expect_same_answer(awa, "c-awa", "start");

  // The base version 5 is the one r1 carries in varied_snapshot.
  EXPECT_EQ(upsert(awa, "op-1", {{"id", "r1"}, {"client", "Banque"}}, 5).status, 200);
  expect_same_answer(awa, "c-awa", "edit");
  EXPECT_EQ(upsert(yao, "op-2", {{"id", "n1"}, {"client", "Nouveau"}}).status, 200);
  expect_same_answer(yao, "c-yao", "new record");
  EXPECT_EQ(upsert(awa, "op-3", {{"id", "p1"}}, std::nullopt, "factures_nettoyage").status, 200);
  // A change needs a list of records to go into: this table is null and réglages is an object, so
  // both get 400, while op-3 is accepted for a table the snapshot does not have at all.
  EXPECT_EQ(upsert(awa, "op-4", {{"id", "z1"}}, std::nullopt, "caisse_nettoyage").status, 400);
  EXPECT_EQ(upsert(awa, "op-5", {{"id", "x"}}, std::nullopt, "réglages").status, 400);
  EXPECT_EQ(upsert(awa, "op-6", {{"id", "e0"}, {"nom", "Retour"}}, std::nullopt, "stocks_nettoyage").status, 200);
  expect_same_answer(awa, "c-awa", "tables and tombstone");
  EXPECT_EQ(post("/api/wifi/mutate",
                 {{"op_uuid", "op-7"}, {"type", "delete"}, {"table", "contrats_nettoyage"}, {"id", "r2"}}, awa)
                .status,
            200);
  // Deleting an unknown id from a table the snapshot does not hold is still accepted.
  EXPECT_EQ(post("/api/wifi/mutate",
                 {{"op_uuid", "op-8"}, {"type", "delete"}, {"table", "interventions_nettoyage"}, {"id", "q"}}, awa)
                .status,
            200);
  expect_same_answer(awa, "c-awa", "deletes");

  // Republished before the changes are pulled: they are replayed on the
  // fresh tables, including into a table published as null.
  Json snapshot = varied_snapshot();
  Json changes = Json::array();
  changes.push_back(
      {{"op_uuid", "op-9"}, {"type", "upsert"}, {"table", "caisse_nettoyage"}, {"record", {{"id", "z2"}}}});
  publish(snapshot);
  expect_same_answer(awa, "c-awa", "republished with pending changes");
  {
    std::lock_guard guard(server_->core().lock);
    // Put in the pending list directly, because a request for this table is refused while it is
    // null, as op-4 showed.
    server_->core().state.mutations.push_back(changes[0]);
  }
  publish(snapshot);
  expect_same_answer(awa, "c-awa", "replayed into a null table");
  pull();
  publish(snapshot);
  expect_same_answer(awa, "c-awa", "pulled and republished");
  // No accounts are published here, yet awa's session and account must survive, or the comparison
  // could not be made. The tables are given as b, then a, against the byte order of the answer.
  publish(Json{{"tables", {{"b", {{{"id", "1"}}}}, {"a", {{{"id", "2"}}}}}}});
  expect_same_answer(awa, "c-awa", "only tables");
}

TEST_F(TeamPublishedTest, RandomChangesKeepTheAnswerEqualToTheWholeSerialisation) {
  start(varied_snapshot());
  const std::string awa = login("awa");
  // The seed is fixed and values are reduced with %, not a standard distribution, whose results
  // vary between libraries; a failing step can therefore be replayed anywhere.
  std::mt19937 random(20260307);
  const std::vector<std::string> tables = {"contrats_nettoyage", "interventions_nettoyage", "stocks_nettoyage",
                                           "autre"};
  const std::vector<std::string> ids = {"r1", "r2", "n1", "n2", "e1", "e2"};
  for (int step = 0; step < 60; ++step) {
    const std::string op = "op-" + std::to_string(step);
    const std::string table = tables[random() % tables.size()];
    const std::string id = ids[random() % ids.size()];
    // Two draws in five write, and one each deletes, republishes or pulls. Statuses go unchecked:
    // accepted or refused, the change must leave the answer equal to the whole serialisation.
    switch (random() % 5) {
      case 0:
      case 1:
        upsert(awa, op, {{"id", id}, {"pas", step}, {"texte", std::string(random() % 40, 'a' + step % 26)}},
               std::nullopt, table);
        break;
      case 2:
        post("/api/wifi/mutate", {{"op_uuid", op}, {"type", "delete"}, {"table", table}, {"id", id}}, awa);
        break;
      case 3:
        publish(varied_snapshot());
        break;
      default:
        pull();
        break;
    }
    expect_same_answer(awa, "c-awa", "step " + std::to_string(step));
  }
}

TEST_F(TeamPublishedTest, AnAnswerBeingWrittenKeepsTheDataItStartedWith) {
  start(varied_snapshot());
  PublishedView before;
  std::string expected;
  {
    std::lock_guard guard(server_->core().lock);
    before = published_view(server_->core().state);
    const Json whole = published_json(server_->core().state);
    // The pieces continue an object already opened by compte, ok and revision, which sort before
    // structure; so the opening brace becomes a comma: {"structure":... is expected as
    // ,"structure":...
    expected = "," + dump(whole).substr(1);
  }
  const std::string token = login("awa");
  EXPECT_EQ(upsert(token, "op-1", {{"id", "r1"}, {"client", "Autre"}}, 5).status, 200);
  publish(base_snapshot());
  // Declared outside the loop so that whatever published_pieces hands over here stays alive while
  // the pieces are appended.
  std::shared_ptr<const void> owner;
  std::string written;
  for (const auto piece : published_pieces(before, owner)) written += piece;
  EXPECT_EQ(written, expected);
}

// Two copies for the state file: one taken before the operation is applied
// and the revision moves on, one after.
std::pair<StateFileCopy, StateFileCopy> copies_around(TeamCore& core, const std::string& op) {
  // One lock covers both copies and the change between them, so the later copy is exactly one
  // revision and one operation ahead: 3 against 2 after a plain start().
  std::lock_guard guard(core.lock);
  StateFileCopy earlier = core.copy_for_state_file();
  remember_applied(core.state, op);
  core.state.revision += 1;
  return {std::move(earlier), core.copy_for_state_file()};
}

TEST_F(TeamPublishedTest, AnOlderCopyOfTheStateFileNeverReplacesALaterOne) {
  start();
  TeamCore& core = server_->core();
  auto [earlier, later] = copies_around(core, "op-plus-tard");
  core.writer.submit(later);
  core.writer.submit(earlier);
  core.writer.flush();
  Json file = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(file["revision"], later.revision);
  EXPECT_EQ(file["applied_op_uuids"], Json::array({"op-plus-tard"}));
  struct stat info {};
  ASSERT_EQ(::stat(state_file().string().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The later copy is on its way to the disk when the earlier one comes.
TEST_F(TeamPublishedTest, AnOlderCopySubmittedWhileALaterOneIsWrittenIsRefused) {
  start();
  TeamCore& core = server_->core();
  auto [earlier, later] = copies_around(core, "op-pendant-ecriture");
  // writing tells the test that the writer has reached the disk step; go lets the writer continue.
  std::promise<void> writing;
  std::promise<void> go;
  std::shared_future<void> go_on = go.get_future().share();
  bool first = true;
  core.writer.set_before_write([&] {
    // A second write would set the promise again, which throws, so only the first one signals and
    // waits.
    if (!first) return;
    first = false;
    writing.set_value();
    go_on.wait();
  });
  core.writer.submit(later);
  // Without this wait the earlier copy could arrive before the later one is being written. It also
  // needs submit to return before the write is done, since the hook blocks until go is set.
  writing.get_future().wait();
  core.writer.submit(earlier);
  // Must come before flush, which would otherwise wait on a writer that is itself waiting.
  go.set_value();
  core.writer.flush();
  // The hook refers to locals of this test, and the server outlives them.
  core.writer.set_before_write({});
  Json file = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(file["revision"], later.revision);
  EXPECT_EQ(file["applied_op_uuids"], Json::array({"op-pendant-ecriture"}));
}

TEST_F(TeamPublishedTest, StateFileHoldsTheLastStateAfterConcurrentChanges) {
  constexpr int kDevices = 8;
  constexpr int kChanges = 10;
  // One account per device: an account keeps three live sessions at most.
  start(snapshot_with_devices(kDevices));
  std::vector<std::string> tokens;
  for (int i = 0; i < kDevices; ++i)
    tokens.push_back(login("dev" + std::to_string(i), "Appareil " + std::to_string(i)));
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      for (int c = 0; c < kChanges; ++c) {
        // Also the record id. It is unique across threads, such as d3-7, so none counts as a
        // repeat and 8 × 10 = 80 changes are expected.
        const std::string op = "d" + std::to_string(d) + "-" + std::to_string(c);
        upsert(tokens[d], op, {{"id", op}}, std::nullopt, "interventions_nettoyage");
      }
    });
  }
  for (auto& device : devices) device.join();
  // Only the sessions are checked in this first reading, as accepted changes may still be in the
  // journal alone.
  Json file = Json::parse(korvel::testing::read_all(state_file()));
  Json status = command("etat_serveur_wifi");
  EXPECT_EQ(file["sessions"].size(), static_cast<std::size_t>(kDevices));
  // What a new process reads back (the state file and the journal beside it)
  // is the last state: every change, the revision, the applied operations.
  server_->stop();
  server_ = std::make_unique<TeamServer>(clock_);
  // The state file's folder follows the package name, and no snapshot is published here to supply
  // it.
  server_->set_package("com.korvel.lustrado");
  // Points the commands at the new server; the earlier registration referred to the one just
  // destroyed.
  register_team_commands(registry_, *server_);
  Json pulled = command("tirer_mutations_wifi", {{"acquitte", std::uint64_t{0}}});
  EXPECT_EQ(pulled["mutations"].size(), static_cast<std::size_t>(kDevices * kChanges));
  EXPECT_EQ(pulled["revision"], status["revision"]);
  // Now the file by itself, without the journal, has to list all 80 operations.
  Json after = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(after["applied_op_uuids"].size(), static_cast<std::size_t>(kDevices * kChanges));
  EXPECT_EQ(after["revision"], status["revision"]);
}

}  // namespace
}  // namespace korvel::team::testing
