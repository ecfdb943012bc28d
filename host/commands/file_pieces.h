#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "commands/registry.h"

namespace korvel::commands {

// A file the interface sends in pieces (a large backup never travels as one
// text): begun as a temporary file beside the file it will become, each piece
// appended and flushed, then put in the final file's place in one step. A
// file abandoned, or never finished, leaves no half file under the final name.
class FilePieces {
 public:
  // Files begun and not yet finished; beginning one more removes the oldest.
  static constexpr std::size_t kMaxOpen = 4;

  // {dossierApp, nomFichier} → a token naming the file being written.
  Result begin(const Json& args);
  // {jeton, contenuBase64} → null once the piece is on disk.
  Result append(const Json& args);
  // {jeton, ouvrirApres} → the full path of the finished file.
  Result finish(const Json& args);
  // {jeton} → null; the temporary file is removed.
  Result abandon(const Json& args);

  ~FilePieces();

 private:
  struct Open {
    std::filesystem::path temporary;
    std::filesystem::path target;
    std::size_t order;
  };
  std::mutex lock_;
  std::map<std::string, Open> open_;
  std::size_t next_order_ = 0;
};

inline constexpr const char* kUnknownPieces = "Fichier en cours d'écriture inconnu ou déjà terminé.";

// Registers commencer_fichier_local, ajouter_fichier_local,
// terminer_fichier_local and abandonner_fichier_local over one FilePieces.
void register_piece_commands(Registry& registry, std::shared_ptr<FilePieces> pieces);

}  // namespace korvel::commands
