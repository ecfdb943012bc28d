/*
 * Picks the user's profile and data folders from environment variables tried in a fixed order. The
 * first one set wins, with no check that its folder exists, and nothing is created.
 */
#include "platform/folders.h"

#include "platform/files.h"

namespace korvel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> profile_folder() {
  if (auto profile = env("USERPROFILE")) return path_from_utf8(*profile);
  if (auto home = env("HOME")) return path_from_utf8(*home);
  return std::nullopt;
}

std::optional<fs::path> local_app_data() {
  if (auto local = env("LOCALAPPDATA")) return path_from_utf8(*local);
  if (auto data = env("XDG_DATA_HOME")) return path_from_utf8(*data);
  if (auto home = env("HOME")) return path_from_utf8(*home) / ".local" / "share";
  return std::nullopt;
}

}  // namespace korvel::platform
