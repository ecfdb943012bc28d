#pragma once
#include <string>

#include "commands/registry.h"

namespace korvel::commands {

// The prefix of WhatsApp's click-to-chat addresses, compared byte for byte.
inline constexpr const char* kWhatsAppPrefix = "https://wa.me/";
inline constexpr const char* kLinkRefused =
    "Seule l'ouverture de WhatsApp, à votre demande, est autorisée depuis l'application.";

// Writes a file produced by the interface into Documents/{dossierApp}/{nomFichier}
// and optionally opens it. Returns the full path or a French failure.
Result save_local_file(const Json& args);

// Opens a WhatsApp click-to-chat address with the system's handler.
Result open_external_url(const Json& args);

// Registers enregistrer_fichier_local and ouvrir_url_externe.
void register_file_commands(Registry& registry);

}  // namespace korvel::commands
