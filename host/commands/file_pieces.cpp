/*
 * Writes one file over several calls: begin creates a temporary file and returns a token, append
 * adds decoded pieces, then finish moves the file into place or abandon deletes it. The token
 * leads to both paths through open_, which lock_ guards. Pieces carry no position and are added at
 * the end, so the sender must send them in order, one after the other.
 */
#include "commands/file_pieces.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "commands/base64.h"
#include "commands/files.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/random.h"

namespace korvel::commands {

namespace fs = std::filesystem;

Result FilePieces::begin(const Json& args) {
  auto target = prepare_local_file(args);
  if (auto* failure = std::get_if<Failure>(&target)) return *failure;
  const fs::path& file = std::get<fs::path>(target);
  // Only the first 12 characters of the token go into the file name; they keep two writes to the
  // same target apart.
  const std::string token = platform::to_hex(platform::random_bytes(16));
  fs::path temporary = file;
  temporary += platform::path_from_utf8(".partiel-" + token.substr(0, 12));
  // Tried before the token is registered, so a failure here leaves no entry in open_.
  if (!platform::append_synced(temporary, "")) {
    return Failure{"Écriture fichier impossible : " + std::string(std::strerror(errno))};
  }
  std::lock_guard guard(lock_);
  if (open_.size() >= kMaxOpen) {
    // The map is sorted by random token, so age is read from order: with 3, 5, 4 and 6 open, 3 is
    // removed. Its token is then unknown to append and finish.
    auto oldest = open_.begin();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if (it->second.order < oldest->second.order) oldest = it;
    }
    std::error_code ignored;
    fs::remove(oldest->second.temporary, ignored);
    open_.erase(oldest);
  }
  open_[token] = Open{temporary, file, next_order_++};
  return Json(token);
}

Result FilePieces::append(const Json& args) {
  auto bytes = decode_base64(args.at("contenuBase64").get<std::string>());
  // Decoding is done before the lock is taken. A piece refused below leaves the entry open, so the
  // sender can try it again.
  std::lock_guard guard(lock_);
  auto it = open_.find(args.at("jeton").get<std::string>());
  if (it == open_.end()) return Failure{kUnknownPieces};
  if (!bytes) return Failure{"Caractère base64 invalide"};
  if (!platform::append_synced(it->second.temporary, *bytes)) {
    return Failure{"Écriture fichier impossible : " + std::string(std::strerror(errno))};
  }
  return Json(nullptr);
}

Result FilePieces::finish(const Json& args) {
  fs::path target;
  {
    std::lock_guard guard(lock_);
    auto it = open_.find(args.at("jeton").get<std::string>());
    if (it == open_.end()) return Failure{kUnknownPieces};
    // Copied because erase invalidates the iterator. The entry goes before the move, so a failed
    // move also ends the token and the sender must begin again.
    const Open done = it->second;
    open_.erase(it);
    if (!platform::move_into_place(done.temporary, done.target)) {
      // Read first, since removing the file may change errno.
      const std::string reason = std::strerror(errno);
      std::error_code ignored;
      fs::remove(done.temporary, ignored);
      return Failure{"Écriture fichier impossible : " + reason};
    }
    target = done.target;
  }
  // Runs after the lock is released, so starting a program does not hold up other pieces.
  if (args.at("ouvrirApres").get<bool>()) (void)platform::start_opener(platform::path_to_utf8(target));
  return Json(platform::path_to_utf8(target));
}

Result FilePieces::abandon(const Json& args) {
  std::lock_guard guard(lock_);
  auto it = open_.find(args.at("jeton").get<std::string>());
  // An unknown token counts as success, so abandoning twice or after finish is harmless.
  if (it == open_.end()) return Json(nullptr);
  std::error_code ignored;
  fs::remove(it->second.temporary, ignored);
  open_.erase(it);
  return Json(nullptr);
}

FilePieces::~FilePieces() {
  std::error_code ignored;
  for (const auto& [token, file] : open_) fs::remove(file.temporary, ignored);
}

// Each handler holds a share of pieces, so the destructor, which deletes unfinished temporary
// files, cannot run while a handler remains.
void register_piece_commands(Registry& registry, std::shared_ptr<FilePieces> pieces) {
  registry.add("commencer_fichier_local", {{"dossierApp", ArgType::Text}, {"nomFichier", ArgType::Text}},
               [pieces](const Json& args) { return pieces->begin(args); });
  registry.add("ajouter_fichier_local", {{"jeton", ArgType::Text}, {"contenuBase64", ArgType::Text}},
               [pieces](const Json& args) { return pieces->append(args); });
  registry.add("terminer_fichier_local", {{"jeton", ArgType::Text}, {"ouvrirApres", ArgType::Boolean}},
               [pieces](const Json& args) { return pieces->finish(args); });
  registry.add("abandonner_fichier_local", {{"jeton", ArgType::Text}},
               [pieces](const Json& args) { return pieces->abandon(args); });
}

}  // namespace korvel::commands
