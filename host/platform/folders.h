#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::platform {

// Environment lookups (UTF-8), read at each call so tests can set the
// variables; an empty value counts as unset.
std::optional<std::string> env(const char* name);
// Sets (or, with nullopt, removes) a variable of this process.
void set_env(const char* name, const std::optional<std::string>& value);

// The user's profile folder: USERPROFILE when set, else HOME.
std::optional<std::filesystem::path> profile_folder();

// Where saved files go. Windows: the shell's Documents folder (it may be
// redirected, to OneDrive for instance), else {USERPROFILE}/Documents.
// Elsewhere: {USERPROFILE}/Documents when USERPROFILE is set, else the XDG
// documents folder of HOME, else local application data, else the temporary
// folder.
std::filesystem::path documents_base();

// Per-user local application data: LOCALAPPDATA, else XDG_DATA_HOME, else
// ~/.local/share; nullopt when none can be found.
std::optional<std::filesystem::path> local_app_data();

// The system's temporary folder (Windows: the system's own; else TMPDIR, else
// /tmp).
std::filesystem::path temp_folder();

// Where the desktop window's web view keeps its storage (the interface's
// database): {XDG_DATA_HOME or ~/.local/share}/korvel-lustrado; on Windows
// the window's own browser profile, {LOCALAPPDATA}/KORVEL/Lustrado/profil-web.
std::filesystem::path webview_data_folder();

}  // namespace korvel::platform
