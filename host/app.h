#pragma once
#include <memory>
#include <string>

#include "commands/registry.h"
#include "team_server/server.h"

namespace korvel {

inline constexpr const char* kProductName = "KORVEL Lustrado";
inline constexpr const char* kAppIdentifier = "com.korvel.lustrado";
inline constexpr const char* kVersion = "1.0.1";
inline constexpr const char* kStartupError = "Erreur au démarrage de l'application KORVEL";

// The content-security policy applied to every document the host serves.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; "
    "img-src 'self' data: blob:; "
    "font-src 'self' data:; "
    "connect-src 'self' ipc: http://ipc.localhost https://ipc.localhost "
    "http://korvel.localhost https://korvel.localhost http://127.0.0.1:* http://localhost:*; "
    // As a response header only: no other site's page may frame the interface.
    "frame-ancestors 'none'";

// What lives for the whole process: the command table and the team server
// (created stopped).
struct App {
  commands::Registry registry;
  team::TeamServer team;
};

// Start-up steps before any shell: team state stopped, every command registered.
std::unique_ptr<App> create_app();

}  // namespace korvel
