#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "http/gzip.h"
#include "support/gunzip.h"
#include "team_harness.h"
#include "team_server/snapshot_answer.h"

// What a phone's idle cycle and a single change cost: 304 for a current copy,
// only the records changed since its checkpoint otherwise, and the whole
// snapshot compressed once per publication. gzip answers are read back by
// another reader (support/gunzip.h), and deltas are held to the whole
// snapshot over random runs of changes, publications and restarts.
namespace korvel::team::testing {
namespace {

using korvel::testing::gunzip;
using korvel::testing::header_value;

// A copy of the published tables: table → id → the record's compact text.
using Copy = std::map<std::string, std::map<std::string, std::string>>;

Copy copy_of_tables(const Json& tables) {
  Copy copy;
  for (const auto& [name, records] : tables.items()) {
    for (const auto& record : records) copy[name][record.value("id", "")] = dump(record);
  }
  return copy;
}

// Empty tables and absent ones are the same thing to a phone.
Copy without_empty(Copy copy) {
  for (auto it = copy.begin(); it != copy.end();) it = it->second.empty() ? copy.erase(it) : std::next(it);
  return copy;
}

void apply_delta(Copy& copy, const Json& delta) {
  for (const auto& [name, ids] : delta["supprimes"].items()) {
    for (const auto& id : ids) copy[name].erase(id.get<std::string>());
  }
  for (const auto& [name, records] : delta["tables"].items()) {
    for (const auto& record : records) copy[name][record.value("id", "")] = dump(record);
  }
}

class TeamSnapshotDeltaTest : public TeamTest {
 protected:
  Answer read(const std::string& token, const std::string& headers = "", const std::string& query = "") {
    return send("GET /api/wifi/snapshot" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                "\r\n" + headers + "\r\n");
  }
  static std::string tag_of(const Answer& answer) { return header_value(answer.head, "ETag"); }
  static std::string checkpoint_of(const Answer& answer) {
    const std::string tag = tag_of(answer);
    return tag.size() >= 2 ? tag.substr(1, tag.size() - 2) : tag;
  }
  // A new run of the host on the same state file (the registry's commands
  // stay bound to the first server: the tests that restart call the server).
  void restart(const Json& snapshot) {
    server_->stop();
    server_ = std::make_unique<TeamServer>(clock_);
    auto started = server_->start(65535, snapshot.dump());
    ASSERT_TRUE(std::holds_alternative<Json>(started));
    port_ = std::get<Json>(started)["port"].get<std::uint16_t>();
  }
  Json publish_changes(const Json& changes) {
    return command("publier_changements_wifi", {{"changementsJson", changes.dump()}});
  }
};

TEST_F(TeamSnapshotDeltaTest, CurrentCopyIsNotModifiedAndAChangeGivesANewTag) {
  start();
  const std::string token = login("awa");
  const Answer first = read(token);
  ASSERT_EQ(first.status, 200);
  const std::string tag = tag_of(first);
  ASSERT_EQ(tag.front(), '"');
  ASSERT_EQ(tag.back(), '"');
  EXPECT_EQ(header_value(first.head, "Vary"), "Accept-Encoding");

  for (const std::string& value : {tag, "\"autre\", " + tag, "W/" + tag, std::string("*")}) {
    const Answer same = read(token, "If-None-Match: " + value + "\r\n");
    EXPECT_EQ(same.status, 304) << value;
    EXPECT_EQ(same.body, "") << value;
    EXPECT_EQ(header_value(same.head, "Content-Length"), "") << value;
    EXPECT_EQ(tag_of(same), tag) << value;
  }
  // A 304 is still a request of the session: its activity is renewed.
  clock_->advance(240000);
  EXPECT_EQ(read(token, "If-None-Match: " + tag + "\r\n").status, 304);
  clock_->advance(240000);
  EXPECT_EQ(read(token, "If-None-Match: " + tag + "\r\n").status, 304);

  ASSERT_EQ(upsert(token, "op-1", {{"id", "r2"}, {"client", "Clinique"}}).status, 200);
  const Answer after = read(token, "If-None-Match: " + tag + "\r\n");
  EXPECT_EQ(after.status, 200);
  EXPECT_NE(tag_of(after), tag);
  EXPECT_EQ(after.json["revision"], first.json["revision"].get<std::uint64_t>() + 1);

  // A revoked phone learns it, not that its copy is current.
  command("revoquer_session_wifi", {{"token", token}});
  EXPECT_EQ(read(token, "If-None-Match: " + tag_of(after) + "\r\n").status, 401);
}

TEST_F(TeamSnapshotDeltaTest, AnswerWithoutTheNewHeadersIsTheWholeSnapshot) {
  start();
  const std::string token = login("awa");
  const Answer plain = read(token);
  Json expected = base_snapshot();
  EXPECT_EQ(plain.json["tables"], expected["tables"]);
  EXPECT_EQ(plain.json["structure"], expected["structure"]);
  EXPECT_FALSE(plain.json.contains("delta"));
  EXPECT_EQ(header_value(plain.head, "Content-Encoding"), "");
  // An unknown or foreign checkpoint reads the same whole answer.
  for (const std::string& since : std::vector<std::string>{"?depuis=", "?depuis=abc", "?depuis=0000000000000000-1",
                                                           "?depuis=" + checkpoint_of(plain) + "0"}) {
    EXPECT_EQ(read(token, "", since).body, plain.body) << since;
  }
}

TEST_F(TeamSnapshotDeltaTest, GzipAnswerDecompressesToTheWholeAnswer) {
  Json snapshot = base_snapshot();
  snapshot["structure"]["note"] = "Équipe « Nuit » — 😀";
  Json big = Json::array();
  std::mt19937 random(7);
  for (int i = 0; i < 3000; ++i) {
    big.push_back({{"id", "p" + std::to_string(i)},
                   {"libelle", "Produit " + std::to_string(random())},
                   {"stock", static_cast<int>(random() % 500)}});
  }
  snapshot["tables"]["stocks_nettoyage"] = big;
  snapshot["tables"]["interventions_nettoyage"] = Json::array();
  snapshot["tombstones"] = {
      {{"table", "interventions_nettoyage"}, {"id", "x"}, {"deleted_at", "2026-01-01T00:00:00.000Z"}}};
  start(snapshot);
  const std::string token = login("awa");
  for (int round = 0; round < 2; ++round) {
    const Answer plain = read(token);
    for (const char* accept : {"gzip", "deflate, gzip;q=0.5", "*", "GZIP, br"}) {
      const Answer packed = read(token, std::string("Accept-Encoding: ") + accept + "\r\n");
      ASSERT_EQ(packed.status, 200);
      EXPECT_EQ(header_value(packed.head, "Content-Encoding"), "gzip") << accept;
      EXPECT_EQ(header_value(packed.head, "Content-Length"), std::to_string(packed.body.size()));
      EXPECT_LT(packed.body.size(), plain.body.size() / 3) << accept;
      EXPECT_EQ(gunzip(packed.body), plain.body) << accept;
    }
    for (const char* accept : {"identity", "gzip;q=0", "br;q=1, *;q=0.0"}) {
      EXPECT_EQ(read(token, std::string("Accept-Encoding: ") + accept + "\r\n").body, plain.body) << accept;
    }
    // A change of one table: the others keep their compressed text.
    ASSERT_EQ(upsert(token, "op-g" + std::to_string(round), {{"id", "r9"}, {"client", "Nouveau"}}).status, 200);
  }
}

// A changed table is deflated by the state writer, never by an answer on an
// I/O thread: two phones asking for gzip while it deflates (slowly here) are
// held, another phone is served meanwhile, and the held answers are right.
// Nothing is deflated before a phone asks for it.
TEST_F(TeamSnapshotDeltaTest, GzipReadsAfterAChangeWaitForTheWriterNotTheIoThreads) {
  Json snapshot = base_snapshot();
  Json big = Json::array();
  for (int i = 0; i < 2000; ++i)
    big.push_back({{"id", "p" + std::to_string(i)}, {"libelle", "Produit " + std::to_string(i)}});
  snapshot["tables"]["stocks_nettoyage"] = big;
  start(snapshot);
  const std::string token = login("awa");
  const std::vector<std::string> readers = {login("yao"), login("awa", "Tablette")};
  ASSERT_EQ(read(token, "Accept-Encoding: gzip\r\n").status, 200);
  TeamCore& core = server_->core();
  // Both readers' requests have passed their session check (their activity
  // is renewed at the clock's new time): they are being answered.
  const auto both_answering = [&] {
    std::lock_guard guard(core.lock);
    std::size_t renewed = 0;
    for (const auto& session : core.state.sessions) {
      if (std::find(readers.begin(), readers.end(), session.value("token", "")) != readers.end() &&
          session.value("derniere_activite_ms", std::uint64_t{0}) == clock_->now_ms()) {
        ++renewed;
      }
    }
    return renewed == readers.size();
  };
  ASSERT_EQ(upsert(token, "op-gz", {{"id", "r7"}, {"client", "Boulangerie du Port"}}).status, 200);
  core.writer.flush();
  // Set while the writer is idle; read by it only for the reads below.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> deflating;  // not std::latch: its wake-up can be missed under the Windows build
  std::atomic<bool> told{false};
  core.before_deflate = [&] {
    if (!told.exchange(true)) deflating.set_value();
    released.wait();
  };
  clock_->advance(1000);
  std::vector<std::future<Answer>> packed;
  for (const std::string& reader : readers) {
    packed.push_back(std::async(std::launch::async, [&] { return read(reader, "Accept-Encoding: gzip\r\n"); }));
  }
  deflating.get_future().wait();
  for (int i = 0; i < 2000 && !both_answering(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(both_answering());
  // No ASSERT until the writer is released: the pending answers would then
  // never end.
  auto info = std::async(std::launch::async, [this] { return request("GET", "/api/wifi/info"); });
  EXPECT_EQ(info.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "an I/O thread deflates";
  for (auto& answer : packed) EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(info.get().status, 200);
  core.writer.flush();
  core.before_deflate = nullptr;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const Answer answer = packed[i].get();
    const Answer plain = read(readers[i]);
    ASSERT_NE(plain.body.find("Boulangerie du Port"), std::string::npos);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(header_value(answer.head, "Content-Encoding"), "gzip");
    EXPECT_TRUE(gunzip(answer.body) == plain.body) << "the held answer is not the snapshot";
  }
}

// An answer's view of the published data: while the state still publishes
// the same data, letting go of it only lowers counts and is done at once,
// without the writer (busy here: nothing waits on it). Once the state has
// replaced the data, the view may be the last holder of the old generation,
// which the writer frees, never the thread that let go of it.
TEST_F(TeamSnapshotDeltaTest, AnAnswersViewIsLetGoOfOnTheSpotUnlessTheStateReplacedItsData) {
  Json snapshot = base_snapshot();
  snapshot["tables"]["stocks_nettoyage"] = Json::array({{{"id", "p1"}, {"libelle", "Savon"}}});
  start(snapshot);
  TeamCore& core = server_->core();
  const auto view_of_state = [&core](std::weak_ptr<const TablePtr::element_type>& table) {
    std::lock_guard guard(core.lock);
    table = core.state.tables.at("stocks_nettoyage");
    return core.viewed_off_io(published_view(core.state));
  };
  const auto keep_writer_busy = [&core] {
    auto go = std::make_shared<std::promise<void>>();
    core.writer.post([gone = go->get_future().share()] { gone.wait(); });
    return go;
  };
  std::weak_ptr<const TablePtr::element_type> table;
  auto view = view_of_state(table);
  auto busy = keep_writer_busy();
  const long held = table.use_count();  // the state's and the view's
  view.reset();
  EXPECT_EQ(table.use_count(), held - 1) << "the view waits for the writer";
  busy->set_value();
  core.writer.flush();

  view = view_of_state(table);
  Json next = snapshot;
  next["tables"]["stocks_nettoyage"] = Json::array({{{"id", "p2"}, {"libelle", "Cire"}}});
  ASSERT_FALSE(publish(next).contains("echec"));
  core.writer.flush();
  ASSERT_EQ(table.use_count(), 1) << "only the view holds the replaced table now";
  busy = keep_writer_busy();
  view.reset();
  EXPECT_FALSE(table.expired()) << "freed where the view was let go of";
  busy->set_value();
  core.writer.flush();
  EXPECT_TRUE(table.expired()) << "never freed";
}

// A table's text replaced while an answer still holds it (a phone reading
// slowly while the principal publishes) is freed by the state writer once
// the answer lets go of it, never on the I/O thread that wrote the answer:
// for a table written record by record that is one block per record.
TEST_F(TeamSnapshotDeltaTest, ATableAnAnswerHeldIsFreedByTheWriterNotTheIoThread) {
  Json snapshot = base_snapshot();
  snapshot["tables"]["stocks_nettoyage"] = Json::array({{{"id", "p1"}, {"libelle", "Savon"}}});
  start(snapshot);
  const std::string token = login("awa");
  TeamCore& core = server_->core();
  for (const bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    ASSERT_EQ(read(token, "Accept-Encoding: gzip\r\n").status, 200);  // the deflated forms are made
    http::Request request;
    request.method = "GET";
    request.path = "/api/wifi/snapshot";
    request.bearer = token;
    if (gzip) request.headers = {{"accept-encoding", "gzip"}};
    auto answered = snapshot_answer(request, core);
    ASSERT_TRUE(std::holds_alternative<http::Response>(answered));
    http::Response answer = std::move(std::get<http::Response>(answered));
    ASSERT_FALSE(answer.defer) << "the answer is ready to be written";
    // What the answer writes: the table's text, or its deflated form.
    std::weak_ptr<const void> held;
    {
      std::lock_guard guard(core.lock);
      const TextPtr& text = core.state.tables.at("stocks_nettoyage")->assembled();
      held = gzip ? std::shared_ptr<const void>(text->shared_deflated()) : text->shared_text();
    }
    Json next = snapshot;
    next["tables"]["stocks_nettoyage"] = Json::array({{{"id", "p2"}, {"libelle", gzip ? "Javel" : "Cire"}}});
    ASSERT_FALSE(publish(next).contains("echec"));
    core.writer.flush();
    ASSERT_FALSE(held.expired()) << "only the answer holds the replaced text now";
    // The writer is kept busy: whatever is handed to it waits.
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    core.writer.post([gone] { gone.wait(); });
    answer = http::Response{};  // written: the connection lets go of it
    EXPECT_FALSE(held.expired()) << "freed where the answer was let go of";
    go.set_value();
    core.writer.flush();
    EXPECT_TRUE(held.expired()) << "never freed";
    snapshot = next;
  }
}

// A phone reading its whole snapshot slowly while the principal republishes
// everything keeps only the texts its answer writes: the replaced
// generation's parsed records are freed once the state and the writer let go
// of them, and the answer still writes every byte it began with. Whatever
// the answer's kind: a table's assembled text, a table written record by
// record (a change not yet taken by the principal rebuilt it and the writer
// has not assembled it), its deflated form at once, or a gzip answer held
// while the writer deflates.
struct HoldCase {
  const char* name;
  bool gzip;
  bool deflated_before;  // a gzip answer made the deflated forms beforehand
  bool record_by_record;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class TeamAnswerHoldTest : public TeamSnapshotDeltaTest, public ::testing::WithParamInterface<HoldCase> {
 protected:
  // Every record changed from one generation to the next, and more of them
  // than the change log keeps for deltas: the state keeps none of the
  // records it replaced.
  static Json generation(int n) {
    Json snapshot = base_snapshot();
    Json records = Json::array();
    for (std::size_t i = 0; i <= kChangesKept / 2; ++i) {
      records.push_back({{"id", "p" + std::to_string(i)}, {"gen", n}});
    }
    snapshot["tables"]["stocks_nettoyage"] = std::move(records);
    return snapshot;
  }
};

TEST_P(TeamAnswerHoldTest, AnAnswerInFlightKeepsOnlyTheTextsItWrites) {
  const HoldCase& c = GetParam();
  start(generation(1));
  const std::string token = login("yao");
  TeamCore& core = server_->core();
  if (c.record_by_record) {
    ASSERT_EQ(
        upsert(token, "op-attente", {{"id", "p-neuf"}, {"libelle", "Cire"}}, std::nullopt, "stocks_nettoyage").status,
        200);
  }
  // Kept busy in the record-by-record case: the table the next publication
  // rebuilds over the waiting change stays unassembled.
  // Let go of however the test ends: a failure must not leave the writer
  // waiting and the server's stop with it.
  struct Busy {
    std::promise<void> go;
    bool released = false;
    void release() {
      if (!std::exchange(released, true)) go.set_value();
    }
    ~Busy() { release(); }
  } busy;
  if (c.record_by_record) core.writer.post([gone = busy.go.get_future().share()] { gone.wait(); });
  ASSERT_FALSE(publish(generation(2)).contains("echec"));
  const Answer plain = read(token);
  ASSERT_EQ(plain.status, 200);
  if (c.deflated_before) {
    ASSERT_EQ(read(token, "Accept-Encoding: gzip\r\n").status, 200);
  }

  http::Request request;
  request.method = "GET";
  request.path = "/api/wifi/snapshot";
  request.bearer = token;
  if (c.gzip) request.headers = {{"accept-encoding", "gzip"}};
  auto answered = snapshot_answer(request, core);
  ASSERT_TRUE(std::holds_alternative<http::Response>(answered));
  http::Response answer = std::move(std::get<http::Response>(answered));
  ASSERT_EQ(static_cast<bool>(answer.defer), c.gzip && !c.deflated_before);
  if (answer.defer) {
    // As the connection does: both steps are let go of once run.
    std::promise<void> resumed;
    std::exchange(answer.defer, nullptr)([&resumed] { resumed.set_value(); });
    resumed.get_future().wait();
    std::exchange(answer.complete, nullptr)(answer);
  }
  // The generation the answer was built from.
  std::vector<std::weak_ptr<const PublishedRecord>> records;
  std::weak_ptr<const PublishedTable> table;
  {
    std::lock_guard guard(core.lock);
    const TablePtr& current = core.state.tables.at("stocks_nettoyage");
    EXPECT_EQ(current->has_text(), !c.record_by_record);
    table = current;
    for (const RecordPtr& record : current->records()) records.push_back(record);
  }
  ASSERT_EQ(records.size(), kChangesKept / 2 + (c.record_by_record ? 2 : 1));
  ASSERT_FALSE(publish(generation(3)).contains("echec"));
  busy.release();
  core.writer.flush();
  EXPECT_TRUE(table.expired()) << "the answer keeps the replaced table";
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const auto& r) { return !r.expired(); }), 0)
      << "the answer keeps replaced records";

  std::string written = answer.body;
  for (const auto piece : answer.tail) written += piece;
  EXPECT_EQ(c.gzip ? gunzip(written) : written, plain.body);
  answer = http::Response{};
  core.writer.flush();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TeamAnswerHoldTest,
                         ::testing::Values(HoldCase{"texte_assemble", false, false, false},
                                           HoldCase{"fiche_par_fiche", false, false, true},
                                           HoldCase{"gzip_deja_compresse", true, true, false},
                                           HoldCase{"gzip_tenu_pendant_la_compression", true, false, false}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) { return std::string(info.param.name); });

TEST(GzipWriterTest, PiecesJoinIntoOneMemberAnIndependentDecoderReads) {
  const std::string long_plain(70000, 'a');  // more than one stored block
  const std::string text = "{\"x\":[" + std::string(5000, '7') + "]}";
  const http::DeflatedText deflated = http::deflate_text(text);
  const http::DeflatedText empty = http::deflate_text("");
  http::GzipWriter writer;
  writer.plain("début ");
  writer.deflated(deflated);
  writer.deflated(empty);
  writer.plain(long_plain);
  writer.deflated(deflated);
  std::string bytes;
  for (const auto piece : writer.finish()) bytes += piece;
  EXPECT_EQ(gunzip(bytes), "début " + text + long_plain + text);
}

TEST(GzipWriterTest, AcceptEncodingAndEntityTags) {
  struct Case {
    const char* value;
    bool gzip;
  };
  for (const Case& c : std::initializer_list<Case>{{"gzip", true},
                                                   {"gzip, deflate, br", true},
                                                   {"deflate ; q=1, GZip ; q=0.8", true},
                                                   {"*", true},
                                                   {"gzip;q=0", false},
                                                   {"gzip; q=0.000", false},
                                                   {"identity", false},
                                                   {"x-gzip-like", false},
                                                   {"", false}}) {
    EXPECT_EQ(http::accepts_gzip(c.value), c.gzip) << c.value;
  }
  EXPECT_TRUE(names_tag("\"a-1\"", "\"a-1\""));
  EXPECT_TRUE(names_tag(" \"b\" ,W/\"a-1\"", "\"a-1\""));
  EXPECT_TRUE(names_tag("\"b\",\t\"a-1\"\t", "\"a-1\""));
  EXPECT_TRUE(names_tag("\"b\", * ", "\"a-1\""));
  EXPECT_FALSE(names_tag("\"a-12\"", "\"a-1\""));
  EXPECT_FALSE(names_tag("a-1", "\"a-1\""));
  EXPECT_FALSE(names_tag("", "\"a-1\""));
}

TEST_F(TeamSnapshotDeltaTest, DeltaCarriesOnlyWhatChangedSinceTheCheckpoint) {
  Json snapshot = base_snapshot();
  for (int i = 0; i < 500; ++i)
    snapshot["tables"]["interventions_nettoyage"].push_back({{"id", "pl" + std::to_string(i)}, {"n", i}});
  start(snapshot);
  const std::string token = login("awa");
  const Answer whole = read(token);
  const std::string since = "?depuis=" + checkpoint_of(whole);

  const Answer nothing = read(token, "", since);
  EXPECT_EQ(nothing.json["delta"], true);
  EXPECT_EQ(nothing.json["tables"], Json::object());
  EXPECT_EQ(nothing.json["supprimes"], Json::object());
  EXPECT_FALSE(nothing.json.contains("structure"));
  EXPECT_EQ(nothing.json["compte"]["identifiant"], "Awa");

  ASSERT_EQ(upsert(token, "op-1", {{"id", "pl7"}, {"n", 70}}, std::nullopt, "interventions_nettoyage").status, 200);
  ASSERT_EQ(post("/api/wifi/mutate",
                 {{"op_uuid", "op-2"}, {"type", "delete"}, {"table", "interventions_nettoyage"}, {"id", "pl8"}}, token)
                .status,
            200);
  const Answer two = read(token, "", since);
  ASSERT_EQ(two.status, 200);
  ASSERT_TRUE(two.json["tables"].contains("interventions_nettoyage")) << two.body;
  EXPECT_EQ(two.json["tables"]["interventions_nettoyage"].size(), 1u);
  EXPECT_EQ(two.json["tables"]["interventions_nettoyage"][0]["n"], 70);
  EXPECT_EQ(two.json["supprimes"], (Json{{"interventions_nettoyage", {"pl8"}}}));
  EXPECT_LT(two.body.size(), 1024u);
  // Members in byte order, as the host writes every JSON text.
  EXPECT_EQ(two.body, dump(two.json));

  // A whole publication of the same data costs phones nothing; the identity
  // travels when it changed.
  Json republished = snapshot;
  republished["structure"]["nomOrganisme"] = "Net Éclat SA";
  const Answer before = read(token);
  publish(republished);
  const Answer after = read(token, "", "?depuis=" + checkpoint_of(before));
  EXPECT_EQ(after.json["structure"]["nomOrganisme"], "Net Éclat SA");
  // pl7 and pl8 were still waiting for the principal: they stay as the phone made them.
  EXPECT_EQ(after.json["tables"], Json::object());
  EXPECT_EQ(after.json["supprimes"], Json::object());
}

TEST_F(TeamSnapshotDeltaTest, PublicationOfChangesKeepsPendingChangesAndIsRefusedWhenNotJson) {
  start();
  const std::string token = login("awa");
  ASSERT_EQ(upsert(token, "op-1", {{"id", "r1"}, {"client", "Du téléphone"}}, 5).status, 200);
  const Answer before = read(token);
  const Json published = publish_changes(
      {{"tables",
        {{"contrats_nettoyage", {{{"id", "r1"}, {"client", "Du principal"}}, {{"id", "r3"}, {"client", "Nouveau"}}}}}},
       {"supprimes", {{"interventions_nettoyage", {"absent"}}}}});
  EXPECT_EQ(published["ok"], true);
  EXPECT_EQ(published["revision"], before.json["revision"].get<std::uint64_t>() + 1);
  const Answer whole = read(token);
  Copy copy = copy_of_tables(whole.json["tables"]);
  EXPECT_EQ(Json::parse(copy["contrats_nettoyage"]["r1"])["client"], "Du téléphone");
  EXPECT_EQ(Json::parse(copy["contrats_nettoyage"]["r3"])["client"], "Nouveau");
  const Answer delta = read(token, "", "?depuis=" + checkpoint_of(before));
  ASSERT_TRUE(delta.json["tables"].contains("contrats_nettoyage")) << delta.body;
  EXPECT_EQ(delta.json["tables"]["contrats_nettoyage"].size(), 1u);
  EXPECT_EQ(delta.json["tables"]["contrats_nettoyage"][0]["id"], "r3");

  const Json refused = publish_changes(Json());  // "null" is JSON: nothing changes but the revision
  EXPECT_EQ(refused["ok"], true);
  const Json broken = command("publier_changements_wifi", {{"changementsJson", "{"}});
  EXPECT_EQ(broken["echec"].get<std::string>().rfind("Changements JSON invalides : ", 0), 0u);
}

// The principal as the test keeps it: its tables, applied changes pulled
// from the server, and what changed since its last publication.
struct Principal {
  std::map<std::string, std::map<std::string, Json>> tables;
  std::set<std::pair<std::string, std::string>> touched;

  Json whole(const Json& base) const {
    Json snapshot = base;
    snapshot["tables"] = Json::object();
    for (const auto& [name, records] : tables) {
      Json list = Json::array();
      for (const auto& entry : records) list.push_back(entry.second);
      snapshot["tables"][name] = list;
    }
    return snapshot;
  }
  Json changes() const {
    Json document = {{"tables", Json::object()}, {"supprimes", Json::object()}};
    for (const auto& [name, id] : touched) {
      auto table = tables.find(name);
      if (table != tables.end() && table->second.count(id)) {
        document["tables"][name].push_back(table->second.at(id));
      } else {
        document["supprimes"][name].push_back(id);
      }
    }
    return document;
  }
  void apply_pull(const Json& pulled) {
    for (const auto& m : pulled["mutations"]) {
      const std::string table = m["table"];
      if (m["type"] == "upsert") {
        Json record = m["record"];
        record["version_enregistrement"] = record.value("version_enregistrement", 0) + 1;
        tables[table][record["id"]] = record;
        touched.insert({table, record["id"]});
      } else {
        tables[table].erase(m["id"].get<std::string>());
        touched.insert({table, m["id"]});
      }
    }
  }
};

TEST_F(TeamSnapshotDeltaTest, DeltasAppliedToACopyEqualTheWholeSnapshotOverRandomRuns) {
  const std::vector<std::string> names = {"contrats_nettoyage", "interventions_nettoyage", "stocks_nettoyage"};
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    Principal principal;
    for (int i = 0; i < 30; ++i) {
      const std::string table = names[pick(names.size())];
      const std::string id = "k" + std::to_string(pick(40));
      principal.tables[table][id] = {{"id", id}, {"v", static_cast<int>(random() % 1000)}};
    }
    restart(principal.whole(base_snapshot()));
    std::string token = login("awa");
    Copy copy;
    std::string checkpoint;
    int deltas = 0, wholes = 0;
    const auto sync_and_compare = [&](const std::string& step) {
      const Answer answer = read(token, "", checkpoint.empty() ? "" : "?depuis=" + checkpoint);
      ASSERT_EQ(answer.status, 200) << step << answer.raw.substr(0, 300);
      if (answer.json.value("delta", false)) {
        apply_delta(copy, answer.json);
        ++deltas;
      } else {
        copy = copy_of_tables(answer.json["tables"]);
        ++wholes;
      }
      checkpoint = checkpoint_of(answer);
      const Answer whole = read(token);
      ASSERT_EQ(whole.json["revision"], answer.json["revision"]) << step;
      ASSERT_EQ(without_empty(copy), without_empty(copy_of_tables(whole.json["tables"]))) << "seed " << seed << step;
    };
    sync_and_compare(" start");
    for (int step = 0; step < 80; ++step) {
      clock_->advance(1000);
      const std::string label = " step " + std::to_string(step);
      const std::string table = names[pick(names.size())];
      const std::string id = "k" + std::to_string(pick(40));
      switch (pick(8)) {
        case 0:
        case 1:
          upsert(token, "op-" + std::to_string(seed) + "-" + std::to_string(step),
                 {{"id", id}, {"v", static_cast<int>(random() % 1000)}}, std::nullopt, table);
          break;
        case 2:
          post("/api/wifi/mutate",
               {{"op_uuid", "del-" + std::to_string(seed) + "-" + std::to_string(step)},
                {"type", "delete"},
                {"table", table},
                {"id", id}},
               token);
          break;
        case 3: {  // the principal's cycle: pull, apply, publish what changed
          principal.apply_pull(server_->pull());
          server_->publish_changes(principal.changes().dump());
          principal.touched.clear();
          break;
        }
        case 4: {  // a save or a deletion on the principal itself
          if (pick(3) == 0) {
            principal.tables[table].erase(id);
          } else {
            principal.tables[table][id] = {{"id", id}, {"p", static_cast<int>(random() % 1000)}};
          }
          principal.touched.insert({table, id});
          if (pick(2) == 0) {
            server_->publish_changes(principal.changes().dump());
            principal.touched.clear();
          }
          break;
        }
        case 5:  // a whole publication (a restore, an import)
          server_->publish(principal.whole(base_snapshot()).dump());
          principal.touched.clear();
          break;
        case 6:
          if (pick(4) == 0) {  // the host restarts: its checkpoints mean nothing to the new run
            principal.apply_pull(server_->pull());
            restart(principal.whole(base_snapshot()));
            principal.touched.clear();
          }
          break;
        default:
          break;
      }
      if (pick(3) == 0) sync_and_compare(label);
    }
    sync_and_compare(" end");
    EXPECT_GT(deltas, 10) << seed;
    EXPECT_GE(wholes, 1) << seed;
  }
}

}  // namespace
}  // namespace korvel::team::testing
