// The team server on real sockets against peers that never read their answer,
// and a state file whose writing is slow: no connection outlives its deadline
// and no I/O thread waits on the disk.
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "assets/table.h"
#include "team_harness.h"
#include "team_server/body_budget.h"
#include "team_server/state_writer.h"

namespace korvel::team::testing {
namespace {

using namespace std::chrono_literals;
using korvel::testing::silent_client;

// The largest file of the interface (a script of hundreds of KiB).
std::string largest_asset() {
  auto files = assets::embedded_files();
  auto largest =
      std::max_element(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
  return largest->path;
}

class TeamDeadlineTest : public TeamTest {
 protected:
  // A server of its own, with a short deadline.
  std::unique_ptr<TeamServer> short_deadline_server(std::chrono::milliseconds deadline) {
    http::ServerOptions options;
    options.deadline = deadline;
    options.idle = 100ms;
    options.on_admit = [this](const std::string&) { ++admitted_; };
    return std::make_unique<TeamServer>(clock_, options);
  }
  // A snapshot of about 8 MB.
  static Json large_snapshot();
  std::atomic<int> admitted_{0};
};

Json TeamDeadlineTest::large_snapshot() {
  Json snapshot = base_snapshot();
  Json records = Json::array();
  for (int i = 0; i < 4000; ++i) {
    records.push_back({{"id", "g" + std::to_string(i)}, {"notes", std::string(2000, 'n')}});
  }
  snapshot["tables"]["grands"] = std::move(records);
  return snapshot;
}

struct SilentCase {
  const char* name;
  std::string raw;  // {token} is replaced by a live session token
  bool needs_snapshot;
};

TEST_F(TeamDeadlineTest, PeersThatNeverReadAreCutAtTheDeadline) {
  const std::string asset = largest_asset();
  const std::vector<SilentCase> cases = {
      {"a whole request for a large file", "GET " + asset + " HTTP/1.1\r\n\r\n", false},
      {"an announced body that never comes", "GET " + asset + " HTTP/1.1\r\nContent-Length: 1\r\n\r\n", false},
      {"an announced body on a sign-in", "POST /api/wifi/login HTTP/1.1\r\nContent-Length: 50\r\n\r\n{", false},
      {"the snapshot", "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer {token}\r\n\r\n", true},
      {"the snapshot with an announced body",
       "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer {token}\r\nContent-Length: 1\r\n\r\n", true},
  };
  constexpr auto kDeadline = 700ms;
  auto server = short_deadline_server(kDeadline);
  auto started = server->start(65535, large_snapshot().dump());
  ASSERT_TRUE(std::holds_alternative<Json>(started));
  port_ = std::get<Json>(started)["port"].get<std::uint16_t>();
  const std::string token = login("awa");
  for (const auto& silent : cases) {
    SCOPED_TRACE(silent.name);
    std::string raw = silent.raw;
    if (auto at = raw.find("{token}"); at != std::string::npos) raw.replace(at, 7, token);
    std::vector<korvel::testing::Socket> clients;
    const int before = admitted_.load();
    for (int i = 0; i < 4; ++i) clients.push_back(silent_client(port_, raw));
    const auto begin = std::chrono::steady_clock::now();
    while (admitted_.load() < before + 4 && std::chrono::steady_clock::now() - begin < 2s) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(admitted_.load(), before + 4);
    // Shortly after the deadline, whatever each connection was doing.
    while (std::chrono::steady_clock::now() - begin < kDeadline + 1500ms) {
      if (server->open_connections() == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(server->open_connections(), 0u);
    for (auto fd : clients) platform::close_socket(fd);
  }
  server->stop();
}

// Hundreds of strangers each holding the largest state a connection can
// hold (a head one byte under the limit, never ended; a head of the longest
// kept lines with a body announced and half sent): another client is still
// served meanwhile, and every one of them is closed by the deadline.
TEST_F(TeamDeadlineTest, ConnectionsHoldingTheLargestStateAreServedAroundAndCut) {
  const std::string start = "GET / HTTP/1.1\r\nX-Remplissage: ";
  const std::string line = std::string(http::kMaxLine - 200, 'a');
  const std::vector<SilentCase> cases = {
      {"a head one byte under the limit", start + std::string(http::kMaxHead - start.size(), 'a'), false},
      {"the longest kept lines and half a body",
       "POST /api/wifi/login?" + line + " HTTP/1.1\r\nAuthorization: Bearer " + line + "\r\nIf-None-Match: " + line +
           "\r\nAccept-Encoding: " + line + "\r\nContent-Length: 8192\r\n\r\n" + std::string(4096, '{'),
       false},
  };
  constexpr int kHolders = 300;
  constexpr auto kDeadline = 3s;
  http::ServerOptions options;
  options.deadline = kDeadline;
  options.idle = 30s;  // only the deadline ends them
  options.max_per_address = 1000;
  options.on_admit = [this](const std::string&) { ++admitted_; };
  auto server = std::make_unique<TeamServer>(clock_, options);
  auto started = server->start(65535, base_snapshot().dump());
  ASSERT_TRUE(std::holds_alternative<Json>(started));
  port_ = std::get<Json>(started)["port"].get<std::uint16_t>();
  for (const auto& holding : cases) {
    SCOPED_TRACE(holding.name);
    std::vector<korvel::testing::Socket> clients;
    const int before = admitted_.load();
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kHolders; ++i) clients.push_back(silent_client(port_, holding.raw));
    while (admitted_.load() < before + kHolders && std::chrono::steady_clock::now() - begin < kDeadline) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(admitted_.load(), before + kHolders);
    // All held (unless a very slow machine took most of the deadline to
    // open them), and another client served meanwhile.
    if (std::chrono::steady_clock::now() - begin < kDeadline / 2) {
      EXPECT_EQ(server->open_connections(), static_cast<std::size_t>(kHolders));
    }
    EXPECT_EQ(request("GET", "/api/wifi/info").status, 200);
    while (server->open_connections() > 0 && std::chrono::steady_clock::now() - begin < kDeadline + 3s) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(server->open_connections(), 0u);
    for (auto fd : clients) platform::close_socket(fd);
  }
  server->stop();
}

// Two sign-ins whose state file takes forever to write hold both I/O threads
// if they write it themselves; written by the state writer, they only wait
// for their answer, and another phone is served meanwhile.
TEST_F(TeamDeadlineTest, ASlowStateFileDelaysNoOtherClient) {
  start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // A promise, not std::latch: the MinGW standard library's atomic wait can
  // miss its wake-up, which hung this test under the Windows build.
  std::promise<void> writing;
  std::atomic<bool> told{false};
  server_->core().writer.set_before_write([&] {
    if (!told.exchange(true)) writing.set_value();
    released.wait();
  });
  std::vector<std::future<std::string>> logins;
  for (const char* who : {"awa", "yao"}) {
    logins.push_back(std::async(std::launch::async, [this, who] { return login(who); }));
  }
  writing.get_future().wait();
  auto info = std::async(std::launch::async, [this] { return request("GET", "/api/wifi/info"); });
  ASSERT_EQ(info.wait_for(20s), std::future_status::ready) << "an I/O thread waits on the disk";
  EXPECT_EQ(info.get().status, 200);
  // The sign-ins are answered only once their session is on disk.
  for (auto& pending : logins) EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  release.set_value();
  for (auto& pending : logins) EXPECT_EQ(pending.get().size(), 64u);
  const Json file = Json::parse(korvel::testing::read_all(state_file()));
  EXPECT_EQ(file["sessions"].size(), 2u);
}

TEST_F(TeamDeadlineTest, SessionsQuietForAnHourAreDroppedFromMemoryAndFile) {
  start();
  const std::string old_token = login("awa");
  clock_->advance(kSessionForgetMs + 1);
  const std::string token = login("yao");
  EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", old_token).status, 401);
  EXPECT_EQ(request("GET", "/api/wifi/snapshot", "", token).status, 200);
  {
    std::lock_guard guard(server_->core().lock);
    EXPECT_EQ(server_->core().state.sessions.size(), 1u);
  }
  const Json file = Json::parse(korvel::testing::read_all(state_file()));
  ASSERT_EQ(file["sessions"].size(), 1u);
  EXPECT_EQ(file["sessions"][0]["token"], token);
}

// What answers wait for (a state copy, a change's journal line) is done
// before the background work queued earlier (assembling a table's text).
TEST(TeamStateWriter, WhatAnswersWaitForGoesBeforeBackgroundWork) {
  std::mutex lock;
  std::vector<std::string> order;
  const auto note = [&](std::string what) {
    std::lock_guard guard(lock);
    order.push_back(std::move(what));
  };
  StateWriter writer([&](const StateFileCopy&) { note("copy"); });
  std::promise<void> release;
  std::future<void> released = release.get_future();
  std::promise<void> busy;  // not std::latch: see ASlowStateFileDelaysNoOtherClient
  writer.post([&] {
    busy.set_value();
    released.wait();
  });
  busy.get_future().wait();
  writer.post_background([&] { note("table text 1"); });
  writer.post_background([&] { note("table text 2"); });
  writer.post([&] { note("journal line"); });
  StateFileCopy copy;
  copy.sequence = 1;
  writer.submit(std::move(copy));
  release.set_value();
  writer.flush();
  EXPECT_EQ(order, (std::vector<std::string>{"copy", "journal line", "table text 1", "table text 2"}));
}

// A change answered while its table's text is not assembled yet writes the
// same snapshot as once it is.
TEST_F(TeamDeadlineTest, ASnapshotReadsTheSameBeforeAndAfterTheTableTextIsBuilt) {
  start();
  const std::string token = login("awa");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  server_->core().writer.set_before_write([released] { released.wait(); });
  auto change = std::async(std::launch::async, [&] {
    return upsert(token, "op-texte", {{"id", "r2"}, {"client", "Orange"}});
  });
  // The change is applied (its answer waits for the disk); its table's text
  // is not built while the writer is held.
  Answer before;
  for (int i = 0; i < 500; ++i) {
    before = request("GET", "/api/wifi/snapshot", "", token);
    if (before.body.find("Orange") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(before.body.find("Orange"), std::string::npos);
  release.set_value();
  EXPECT_EQ(change.get().status, 200);
  server_->core().writer.flush();
  const Answer after = request("GET", "/api/wifi/snapshot", "", token);
  EXPECT_EQ(before.body, after.body);
  EXPECT_EQ(after.json["tables"]["contrats_nettoyage"].size(), 2u);
}

// Signed-in phones sending changes of the largest size: past the budget of
// bodies in flight the next change is answered 503 from its head, other
// clients are still served, and every share comes back, whether its body
// was finished, its peer went away or its deadline cut it.
TEST_F(TeamDeadlineTest, ChangeBodiesInFlightStayUnderTheirBudget) {
  // Long enough for megabytes sent by a loaded machine under the sanitizers.
  constexpr auto kDeadline = 10s;
  http::ServerOptions options;
  options.deadline = kDeadline;
  options.idle = 30s;  // only the deadline ends the silent ones
  options.on_admit = [this](const std::string&) { ++admitted_; };
  auto server = std::make_unique<TeamServer>(clock_, options);
  auto started = server->start(65535, base_snapshot().dump());
  ASSERT_TRUE(std::holds_alternative<Json>(started));
  port_ = std::get<Json>(started)["port"].get<std::uint16_t>();
  const std::string token = login("awa");
  BodyBudget& budget = server->core().change_bodies;
  const std::uint64_t whole = http::kMaxBody;
  const std::size_t holders = budget.total() / whole;
  ASSERT_GE(holders, 12u);
  const auto head = [&](std::uint64_t length) {
    return "POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer " + token +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  // Each body a real change, padded to the largest size; its first KiB sent.
  const auto body = [&](std::size_t i) {
    std::string text = Json{
        {"op_uuid", "lent-" + std::to_string(i)},
        {"type", "upsert"},
        {"table", "contrats_nettoyage"},
        {"record", {{"id", "lent-" + std::to_string(i)}}},
        {"remplissage",
         ""}}.dump();
    const std::string pad = "\"remplissage\":\"";
    text.insert(text.find(pad) + pad.size(), std::string(whole - text.size(), 'x'));
    return text;
  };
  std::vector<korvel::testing::Socket> slow;
  const int before = admitted_.load();
  const auto begin = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < holders; ++i) slow.push_back(silent_client(port_, head(whole) + body(i).substr(0, 1024)));
  while (budget.in_use() < holders * whole && std::chrono::steady_clock::now() - begin < kDeadline / 2) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(admitted_.load(), before + static_cast<int>(holders));
  ASSERT_EQ(budget.in_use(), holders * whole);

  // The budget is spent: a change of any size is answered at once, before
  // its body is sent, and the phone is told when to come back.
  for (std::uint64_t size : {whole, std::uint64_t{200}}) {
    SCOPED_TRACE(size);
    const Answer busy = send(head(size));
    EXPECT_EQ(busy.status, 503) << busy.raw;
    EXPECT_NE(busy.head.find("\r\nRetry-After: 5\r\n"), std::string::npos) << busy.head;
    EXPECT_EQ(busy.json.value("erreur", ""),
              "Appareil maître occupé : trop de modifications en cours de réception. L'opération sera renvoyée "
              "dans quelques secondes.");
  }
  EXPECT_EQ(request("GET", "/api/wifi/info").status, 200);

  // A quarter finish their body (accepted), a quarter go away; the rest
  // stay silent until the deadline cuts them.
  const std::size_t quarter = holders / 4;
  std::vector<std::future<Answer>> finishing;
  for (std::size_t i = 0; i < quarter; ++i) {
    finishing.push_back(std::async(std::launch::async, [&, i] {
      if (!korvel::testing::send_all(slow[i], body(i).substr(1024))) return Answer{};
      return parse_answer(korvel::testing::read_to_end(slow[i]));
    }));
  }
  for (auto& done : finishing) {
    const Answer answer = done.get();
    EXPECT_EQ(answer.status, 200) << answer.raw.substr(0, 300);
  }
  for (std::size_t i = quarter; i < 2 * quarter; ++i) {
    platform::close_socket(slow[i]);
    slow[i] = platform::kNoSocket;
  }
  while (server->open_connections() > 0 && std::chrono::steady_clock::now() - begin < kDeadline + 3s) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(server->open_connections(), 0u);
  EXPECT_EQ(budget.in_use(), 0u);
  for (auto fd : slow) {
    if (fd != platform::kNoSocket) platform::close_socket(fd);
  }

  // Whole again: as many large changes as before may come, and their
  // shares come back when their peers go away.
  std::vector<korvel::testing::Socket> again;
  const auto refill = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < holders; ++i) again.push_back(silent_client(port_, head(whole)));
  while (budget.in_use() < holders * whole && std::chrono::steady_clock::now() - refill < kDeadline / 2) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(budget.in_use(), holders * whole);
  for (auto fd : again) platform::close_socket(fd);
  while (budget.in_use() > 0 && std::chrono::steady_clock::now() - refill < kDeadline + 3s) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  EXPECT_EQ(upsert(token, "ensuite", {{"id", "ensuite"}}).status, 200);
  server->stop();
}

}  // namespace
}  // namespace korvel::team::testing
