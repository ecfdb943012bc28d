#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "commands/base64.h"
#include "platform/folders.h"
#include "team_server/team_state.h"

// The small file that lets open sessions survive a restart of the
// application: sessions, already-applied operations and the revision.
namespace korvel::team {

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> state_file_path(const TeamState& state) {
  auto base = platform::local_app_data();
  if (!base) return std::nullopt;
  return *base / "KORVEL" / commands::clean_name(state.identifiant_paquet, "com.korvel.app") / "wifi_state.json";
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
    if (auto value = non_negative_integer(*revision)) state.revision = std::max(state.revision, *value);
  }
}

void save_state_file(const TeamState& state) {
  auto path = state_file_path(state);
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);

  Json file = Json::object();
  file["applied_op_uuids"] = Json(state.applied_op_uuids);
  file["revision"] = state.revision;
  file["sessions"] = state.sessions;
  const std::string text = dump(file);

  // Written beside the old file, then renamed over it: a crash leaves either
  // the old or the new content, never half of one. Only the owner may read
  // it, since it holds the session tokens.
  std::filesystem::path temporary = *path;
  temporary += ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = write_all(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temporary.c_str(), path->c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  int folder = ::open(path->parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

}  // namespace korvel::team
