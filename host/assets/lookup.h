#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "assets/table.h"

namespace korvel::assets {

struct Asset {
  // Embedded bytes live as long as the program; a file read from the
  // development folder is held by `keep`.
  std::string_view bytes;
  std::string mime;
  std::shared_ptr<const std::string> keep;
};

// MIME type chosen from the ending of a path, compared in ASCII lower case.
std::string mime_for(std::string_view remainder);

// Looks a decoded request path up: leading "/" removed, anything holding ".."
// refused, then the embedded table (case-sensitive). A development build
// (CMake option KORVEL_DEV_ASSETS) then tries the built interface folder
// named at configure time; a release build reads nothing from disk.
std::optional<Asset> lookup(std::string_view path);

// Same, over an explicit table and an optional development folder (for tests).
std::optional<Asset> lookup_in(std::span<const EmbeddedFile> table,
                               const std::optional<std::filesystem::path>& dev_folder, std::string_view path);

}  // namespace korvel::assets
