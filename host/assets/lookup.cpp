/*
 * Answers a request path with bytes and a MIME type, from the table built into the executable
 * first and then, if a development folder is given, from disk. lookup settles at compile time
 * whether there is such a folder, and lookup_in does the work, so both kinds of build go through
 * the same path checks. Embedded answers point straight into the table, while answers from disk
 * carry their own buffer.
 */
#include "assets/lookup.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <utility>

namespace korvel::assets {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A missing path or a folder gives nullopt: the error_code overload reports the problem without
// throwing.
std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::string mime_for(std::string_view remainder) {
  // The shortest ending known here, ".js", has three characters, so nothing shorter can match.
  if (remainder.size() < 3) return "application/octet-stream";
  std::string lower(remainder);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (lower.size() > 4 && ends_with(lower, ".html")) return "text/html; charset=utf-8";
  static const std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".js", "application/javascript; charset=utf-8"},
      {".mjs", "application/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},
      {".ico", "image/x-icon"},
  }};
  // The dot belongs to each ending: "a.mjs" ends in "mjs", not ".js", so it passes the first entry
  // and matches the second whatever their order.
  for (const auto& [ending, mime] : kTypes) {
    if (ends_with(lower, ending)) return std::string(mime);
  }
  return "application/octet-stream";
}

std::optional<Asset> lookup_in(std::span<const EmbeddedFile> table,
                               const std::optional<std::filesystem::path>& dev_folder, std::string_view path) {
  std::string_view remainder = path;
  while (!remainder.empty() && remainder.front() == '/') remainder.remove_prefix(1);
  if (remainder.find("..") != std::string_view::npos) return std::nullopt;

  for (const auto& file : table) {
    // Table paths begin with "/", which substr(1) skips; an empty table path would make it throw.
    if (std::string_view(file.path).substr(1) == remainder) {
      return Asset{std::string_view(reinterpret_cast<const char*>(file.data), file.size), mime_for(remainder), nullptr};
    }
  }
  // A NUL inside the name would end the path early at the system call and open another file than
  // the one asked for.
  if (!dev_folder || remainder.empty() || remainder.find('\0') != std::string_view::npos) return std::nullopt;
  if (auto bytes = read_file(*dev_folder / std::filesystem::path(std::string(remainder)))) {
    // The view points into a string on the heap owned by keep, so it stays valid when the Asset is
    // copied or moved.
    auto keep = std::make_shared<const std::string>(std::move(*bytes));
    return Asset{*keep, mime_for(remainder), keep};
  }
  return std::nullopt;
}

std::optional<Asset> lookup(std::string_view path) {
#ifdef KORVEL_DEV_ASSETS_DIR
  // Development build only: the interface folder named at configure time
  // answers what the embedded table lacks (a fresh `npm run build` without
  // relinking the host).
  return lookup_in(embedded_files(), std::filesystem::path(KORVEL_DEV_ASSETS_DIR), path);
#else
  // Release build: the embedded table and nothing else, whatever lies beside
  // the executable or in the working directory.
  return lookup_in(embedded_files(), std::nullopt, path);
#endif
}

}  // namespace korvel::assets
