#pragma once
#include <cstddef>
#include <span>

namespace korvel::assets {

// One file of the built interface carried inside the executable.
struct EmbeddedFile {
  const char* path;  // absolute, beginning with "/"
  const unsigned char* data;
  std::size_t size;
};

// The table generated at build time from dist/.
std::span<const EmbeddedFile> embedded_files();

}  // namespace korvel::assets
