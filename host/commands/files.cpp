/*
 * Saves files under the documents folder and opens external links on request. prepare_local_file
 * turns the requested folder and file names into a path; save_local_file uses it for content sent
 * whole, and FilePieces for content sent in pieces, so both routes follow the same naming rules.
 * register_file_commands sets up both routes.
 */
#include "commands/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/base64.h"
#include "commands/file_pieces.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace korvel::commands {

namespace fs = std::filesystem;

// Cleaning turns "/" and "\" into "_", so each name stays a single path component: "a/b" becomes
// "a_b". The folder is created if needed, but the file itself is not touched.
std::variant<fs::path, Failure> prepare_local_file(const Json& args) {
  const std::string folder_name = clean_name(args.at("dossierApp").get<std::string>(), "KORVEL");
  const std::string file_name = clean_name(args.at("nomFichier").get<std::string>(), "document-korvel.pdf");
  const fs::path folder = platform::documents_base() / platform::path_from_utf8(folder_name);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    // The folder check can fail while ec is still clear; without this the message would carry the
    // text for success.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return Failure{"Création dossier impossible : " + ec.message()};
  }
  return folder / platform::path_from_utf8(file_name);
}

Result save_local_file(const Json& args) {
  // Decoded before anything touches the disk, so bad input neither creates a folder nor empties an
  // existing file.
  auto bytes = decode_base64(args.at("contenuBase64").get<std::string>());
  if (!bytes) return Failure{"Caractère base64 invalide"};
  auto target = prepare_local_file(args);
  if (auto* failure = std::get_if<Failure>(&target)) return *failure;
  const fs::path& file = std::get<fs::path>(target);
  {
    // An existing file of the same name is overwritten. The inner scope closes the file before the
    // opener is started on it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return Failure{"Écriture fichier impossible : " + std::string(std::strerror(errno))};
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Forces buffered bytes out so that a write error shows in the check below; an error met by
    // the destructor would go unnoticed.
    out.flush();
    if (!out) return Failure{"Écriture fichier impossible : " + std::string(std::strerror(errno))};
  }

  if (args.at("ouvrirApres").get<bool>()) {
    // Whether a program is associated with the file or not, the answer is the
    // path: a failure to start the opener is not reported.
    (void)platform::start_opener(platform::path_to_utf8(file));
  }
  return Json(platform::path_to_utf8(file));
}

Result open_external_url(const Json& args) {
  const std::string url = args.at("url").get<std::string>();
  // rfind from position 0 can match only at the very start, so a link that merely contains the
  // prefix further on is refused.
  if (url.rfind(kWhatsAppPrefix, 0) != 0) return Failure{kLinkRefused};
  auto started = platform::start_opener(url);
  // Opening is all this command does, so a failure is reported here, unlike in save_local_file.
  if (auto* error = std::get_if<std::string>(&started)) return Failure{"Ouverture externe impossible : " + *error};
  return Json(nullptr);
}

void register_file_commands(Registry& registry) {
  registry.add("enregistrer_fichier_local",
               {{"dossierApp", ArgType::Text},
                {"nomFichier", ArgType::Text},
                {"contenuBase64", ArgType::Text},
                {"ouvrirApres", ArgType::Boolean}},
               save_local_file);
  registry.add("ouvrir_url_externe", {{"url", ArgType::Text}}, open_external_url);
  register_piece_commands(registry, std::make_shared<FilePieces>());
}

}  // namespace korvel::commands
