#include <fstream>
#include <iterator>
#include <mutex>

#include "commands/base64.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "team_server/team_state.h"

// The small file that lets open sessions survive a restart of the
// application: sessions, already-applied operations and the revision.
namespace korvel::team {

namespace {

std::optional<std::filesystem::path> path_for_package(const std::string& identifiant_paquet) {
  auto base = platform::local_app_data();
  if (!base) return std::nullopt;
  return *base / "KORVEL" / commands::clean_name(identifiant_paquet, "com.korvel.app") / "wifi_state.json";
}

}  // namespace

std::optional<std::filesystem::path> state_file_path(const TeamState& state) {
  return path_for_package(state.identifiant_paquet);
}

void load_state_file(TeamState& state, std::uint64_t now) {
  auto path = state_file_path(state);
  if (!path) return;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return;
  const Json& file = *parsed;

  auto sessions = file.find("sessions");
  if (sessions != file.end() && sessions->is_array()) {
    Json kept = Json::array();
    for (const auto& session : *sessions) {
      if (is_true(session, "revoquee")) continue;
      auto expiry = session.is_object() ? session.find("expire_le_ms") : session.end();
      if (!session.is_object() || expiry == session.end() || !expiry->is_number_integer()) continue;
      auto value = non_negative_integer(*expiry);
      if (value && *value > now) kept.push_back(session);
    }
    state.sessions = std::move(kept);
  }
  auto applied = file.find("applied_op_uuids");
  if (applied != file.end() && applied->is_array()) {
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
}

namespace {

std::string state_file_text(const std::deque<std::string>& applied_op_uuids, std::uint64_t revision,
                            const Json& sessions) {
  Json file = Json::object();
  file["applied_op_uuids"] = Json(applied_op_uuids);
  file["revision"] = revision;
  file["sessions"] = sessions;
  return dump(file);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Replaced in one step (a crash leaves the old or the new content), readable
  // by the user alone: it holds the session tokens.
  platform::replace_file(path, text);
}

// Writers of the same file take turns, whichever server they belong to.
std::mutex& file_writers() {
  static std::mutex writers;
  return writers;
}

}  // namespace

StateFileCopy TeamCore::copy_for_state_file() {
  return StateFileCopy{++state_file_taken_, state.identifiant_paquet, state.applied_op_uuids, state.revision,
                       state.sessions};
}

void TeamCore::write_state_file(const StateFileCopy& copy) {
  auto path = path_for_package(copy.identifiant_paquet);
  if (!path) return;
  const std::string text = state_file_text(copy.applied_op_uuids, copy.revision, copy.sessions);
  std::lock_guard turn(file_lock_);
  // A later copy already on disk holds everything this one would write.
  if (copy.sequence <= state_file_written_) return;
  std::lock_guard writing(file_writers());
  write_file(*path, text);
  state_file_written_ = copy.sequence;
}

}  // namespace korvel::team
