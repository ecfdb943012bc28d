#pragma once
#include <filesystem>
#include <string>
#include <variant>

#include "commands/registry.h"

namespace korvel::commands {

// The prefix of WhatsApp's click-to-chat addresses, compared byte for byte.
inline constexpr const char* kWhatsAppPrefix = "https://wa.me/";
inline constexpr const char* kLinkRefused =
    "Seule l'ouverture de WhatsApp, à votre demande, est autorisée depuis l'application.";

// The file Documents/{dossierApp}/{nomFichier} (both names cleaned), its
// folder made when missing; or a French failure.
std::variant<std::filesystem::path, Failure> prepare_local_file(const Json& args);

// Writes a file produced by the interface into Documents/{dossierApp}/{nomFichier}
// and optionally opens it. Returns the full path or a French failure.
Result save_local_file(const Json& args);

// Opens a WhatsApp click-to-chat address with the system's handler.
Result open_external_url(const Json& args);

// Registers enregistrer_fichier_local, ouvrir_url_externe and the commands
// of a file sent in pieces (file_pieces.h).
void register_file_commands(Registry& registry);

}  // namespace korvel::commands
