#include "team_server/state_file.h"

#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include "commands/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "team_server/team_state.h"

// The small file that lets the team server's promises survive a restart of
// the application, a power cut included: sessions, already-applied
// operations, the revision, the accepted changes the principal has not kept
// yet with the rank of the next one, and the server's own changes to accounts
// and invitations the principal has not taken yet. Beside it, the journal
// `wifi_changes.jsonl` holds the changes accepted since the file was last
// written, one line each.
namespace korvel::team {

namespace {

std::optional<std::filesystem::path> path_for_package(const std::string& identifiant_paquet) {
  auto base = platform::local_app_data();
  if (!base) return std::nullopt;
  return *base / "KORVEL" / commands::clean_name(identifiant_paquet, "com.korvel.app") / "wifi_state.json";
}

std::filesystem::path journal_beside(const std::filesystem::path& state_file) {
  return state_file.parent_path() / "wifi_changes.jsonl";
}

// The rank of a journal line, when it is a change with one.
std::optional<std::uint64_t> line_rank(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto rank = entry.find("rang");
  if (rank == entry.end() || !rank->is_number_unsigned() || rank->get<std::uint64_t>() > kMaxExactInteger) {
    return std::nullopt;
  }
  return rank->get<std::uint64_t>();
}

std::vector<std::string> journal_lines(const std::filesystem::path& journal) {
  std::vector<std::string> lines;
  std::ifstream in(journal, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// Changes accepted after the state file was written: each is queued again,
// remembered as applied and counted in the revision. A line cut short by a
// power cut was never answered and is skipped.
void load_journal(TeamState& state, const std::filesystem::path& journal, std::uint64_t written_below) {
  for (const auto& line : journal_lines(journal)) {
    auto entry = parse_json(line);
    if (!entry) continue;
    auto rank = line_rank(*entry);
    if (!rank || *rank < written_below) continue;
    const std::string op_uuid = text_member(*entry, "op_uuid");
    if (!op_uuid.empty()) remember_applied(state, op_uuid);
    state.next_rank = std::max(state.next_rank, *rank + 1);
    state.revision += 1;
    state.mutations.push_back(std::move(*entry));
  }
  trim_applied(state);
}

// The journal's changes below this rank are in the file already (queued, or
// kept by the principal).
std::uint64_t written_below(const Json& file) {
  auto next = file.find("next_rank");
  if (next == file.end()) return 0;
  return non_negative_integer(*next).value_or(0);
}

// Only changes that carry a rank the principal can acknowledge come back.
Json ranked_changes(const Json& file, const char* name) {
  Json kept = Json::array();
  auto found = file.find(name);
  if (found == file.end() || !found->is_array()) return kept;
  for (const auto& entry : *found) {
    if (!entry.is_object()) continue;
    auto rank = entry.find("rang");
    if (rank == entry.end() || !rank->is_number_unsigned() || rank->get<std::uint64_t>() > kMaxExactInteger) continue;
    kept.push_back(entry);
  }
  return kept;
}

// The accepted changes, the next rank and the server's own account and
// invitation changes. Ranks never go back: the next one is above every rank
// in the file and above the one the clock gives.
void load_changes(TeamState& state, const Json& file) {
  state.mutations = ranked_changes(file, "mutations");
  state.delivered = ranked_changes(file, "delivered");
  std::uint64_t highest = 0;
  for (const Json* list : {&state.mutations, &state.delivered}) {
    for (const auto& entry : *list) highest = std::max(highest, entry["rang"].get<std::uint64_t>());
  }
  state.next_rank = std::max(state.next_rank, highest + 1);
  auto next = file.find("next_rank");
  if (next != file.end()) {
    auto value = non_negative_integer(*next);
    if (value && *value <= kMaxExactInteger) state.next_rank = std::max(state.next_rank, *value);
  }
  auto accounts = file.find("account_changes");
  if (accounts != file.end() && accounts->is_array()) {
    for (const auto& change : *accounts) {
      const std::string id = text_member(change, "id");
      if (id.empty()) continue;
      state.account_changes[id] =
          AccountChange{text_member(change, "sel_avant"), text_member(change, "sel_hex"),
                        text_member(change, "pin_hash_hex"), text_member(change, "mot_de_passe_hash_hex")};
    }
  }
  auto uses = file.find("invitation_uses");
  if (uses != file.end() && uses->is_array()) {
    for (const auto& use : *uses) {
      const std::string code = text_member(use, "code");
      const std::string statut = text_member(use, "statut");
      if (!code.empty() && !statut.empty()) state.invitation_uses[code] = statut;
    }
  }
}

}  // namespace

std::optional<std::filesystem::path> state_file_path(const TeamState& state) {
  return path_for_package(state.identifiant_paquet);
}

void load_state_file(TeamState& state, std::uint64_t now) {
  auto path = state_file_path(state);
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = in && !in.bad() ? parse_json(text) : std::nullopt;
  // An unreadable file is the same as none (the server starts empty); the
  // journal beside it still counts.
  if (!parsed || !parsed->is_object()) {
    if (!state.file_loaded) load_journal(state, journal_beside(*path), 0);
    state.file_loaded = true;
    return;
  }
  const Json& file = *parsed;

  auto sessions = file.find("sessions");
  if (sessions != file.end() && sessions->is_array()) {
    Json kept = Json::array();
    // A revoked session stays until it would have expired: a phone that was
    // out of reach when it was revoked still hears so after a restart.
    for (const auto& session : *sessions) {
      auto expiry = session.is_object() ? session.find("expire_le_ms") : session.end();
      if (!session.is_object() || expiry == session.end() || !expiry->is_number_integer()) continue;
      auto value = non_negative_integer(*expiry);
      if (value && *value > now) kept.push_back(session);
    }
    state.sessions = std::move(kept);
  }
  // Read once per run, like the changes: at a later start memory knows the
  // operations accepted since the file was last written (those are only in
  // the journal), and a phone sending one of them again is answered as a
  // repeat, never applied twice.
  auto applied = file.find("applied_op_uuids");
  if (!state.file_loaded && applied != file.end() && applied->is_array()) {
    state.applied_op_uuids.clear();
    state.applied_index.clear();
    for (const auto& op : *applied) {
      if (op.is_string()) remember_applied(state, op.get<std::string>());
    }
  }
  auto revision = file.find("revision");
  if (revision != file.end()) {
    // A revision past 2^53 - 1 would not survive the phones' JSON reader.
    auto value = non_negative_integer(*revision);
    if (value && *value <= kMaxExactInteger) state.revision = std::max(state.revision, *value);
  }
  // The changes are read once: afterwards memory holds newer ones than the file.
  if (!state.file_loaded) {
    load_changes(state, file);
    load_journal(state, journal_beside(*path), written_below(file));
  }
  state.file_loaded = true;
}

void TeamCore::load_once() {
  if (!state.file_loaded) load_state_file(state, now());
  state.file_loaded = true;
}

namespace {

std::string state_file_text(const StateFileCopy& copy) {
  Json file = Json::object();
  file["applied_op_uuids"] = Json(copy.applied_op_uuids);
  file["revision"] = copy.revision;
  file["sessions"] = copy.sessions;
  file["mutations"] = copy.mutations;
  file["delivered"] = copy.delivered;
  file["next_rank"] = copy.next_rank;
  file["account_changes"] = account_changes_json(copy.account_changes);
  file["invitation_uses"] = invitation_uses_json(copy.invitation_uses);
  return dump(file);
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Replaced in one step (a crash leaves the old or the new content), readable
  // by the user alone: it holds the session tokens.
  return platform::replace_file(path, text);
}

// Writers of the same file take turns, whichever server they belong to.
std::mutex& file_writers() {
  static std::mutex writers;
  return writers;
}

// Likewise for the journal; taken after file_writers() when both are.
std::mutex& journal_writers() {
  static std::mutex writers;
  return writers;
}

}  // namespace

StateFileCopy TeamCore::copy_for_state_file() {
  if (const std::uint64_t at = now(); at >= next_session_sweep_) {
    drop_dead_sessions(state, at);
    next_session_sweep_ = at + kSessionSweepMs;
  }
  return StateFileCopy{++state_file_taken_,   state.identifiant_paquet, state.applied_op_uuids, state.revision,
                       state.sessions,        state.mutations,          state.delivered,        state.next_rank,
                       state.account_changes, state.invitation_uses};
}

std::function<void(std::function<void()>)> TeamCore::save(StateFileCopy copy) {
  const std::uint64_t sequence = writer.submit(std::move(copy));
  return [this, sequence](std::function<void()> resume) { writer.when_written(sequence, std::move(resume)); };
}

void TeamCore::save_and_wait(StateFileCopy copy) {
  const std::uint64_t sequence = writer.submit(std::move(copy));
  std::promise<void> written;
  writer.when_written(sequence, [&written] { written.set_value(); });
  written.get_future().wait();
}

std::function<void(std::function<void()>)> TeamCore::journal(JournalLine line) {
  return [this, line = std::move(line)](std::function<void()> resume) mutable {
    writer.post([line = std::move(line), resume = std::move(resume)] {
      append_journal_line(line);
      resume();
    });
  };
}

void write_state_copy(const StateFileCopy& copy) {
  auto path = path_for_package(copy.identifiant_paquet);
  if (!path) return;
  const std::string text = state_file_text(copy);
  std::lock_guard writing(file_writers());
  if (!write_file(*path, text)) return;
  // The changes below the copy's next rank are in the file now. A line
  // appended after this copy was taken has a rank at or above it and stays.
  std::lock_guard journal(journal_writers());
  const auto journal_path = journal_beside(*path);
  const auto lines = journal_lines(journal_path);
  if (lines.empty()) return;
  std::string kept;
  for (const auto& line : lines) {
    auto entry = parse_json(line);
    auto rank = entry ? line_rank(*entry) : std::nullopt;
    if (rank && *rank >= copy.next_rank) kept += line + "\n";
  }
  if (kept.empty()) {
    std::error_code gone;
    std::filesystem::remove(journal_path, gone);
  } else {
    write_file(journal_path, kept);
  }
}

void append_journal_line(const JournalLine& line) {
  auto path = path_for_package(line.identifiant_paquet);
  if (!path) return;
  std::lock_guard journal(journal_writers());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  const auto journal_path = journal_beside(*path);
  // A line cut short earlier (a full disk) never swallows this one. Like the
  // state file, a journal that cannot be written never stops the server.
  platform::append_synced(journal_path, "\n" + line.text + "\n");
}

}  // namespace korvel::team
