/*
 * Answers folder questions from the environment, plus one configuration file that may name the
 * documents folder. Lookups go from the most specific source to the most general, and the public
 * folder functions end on a path even when no variable is set. No folder is created or tested for
 * existence here.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <fstream>

namespace korvel::platform {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

void set_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

namespace {

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs, as xdg-user-dir does, without
// starting any program. Lines look like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::optional<fs::path> xdg_documents(const fs::path& home) {
  fs::path config = env("XDG_CONFIG_HOME") ? fs::path(*env("XDG_CONFIG_HOME")) : home / ".config";
  // A missing file needs no test of its own: the first getline fails and the result is nullopt.
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    // The size test drops a line made of the key alone, where the last quote is also the opening
    // one.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) {
      // "$HOME/Documents" leaves "/Documents". Its leading slash has to go, because joining an
      // absolute path to home would discard home.
      std::string rest = value.substr(5);
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return rest.empty() ? home : home / rest;
    }
    // A relative or empty value is passed over and the search goes on with the next line.
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

}  // namespace

fs::path documents_base() {
  if (auto profile = env("USERPROFILE")) return fs::path(*profile) / "Documents";
  if (auto home = env("HOME")) {
    if (auto documents = xdg_documents(fs::path(*home))) return *documents;
    return fs::path(*home) / "Documents";
  }
  if (auto local = local_app_data()) return *local;
  return temp_folder();
}

fs::path temp_folder() {
  if (auto tmp = env("TMPDIR")) return fs::path(*tmp);
  return fs::path("/tmp");
}

fs::path webview_data_folder() {
  if (auto data = env("XDG_DATA_HOME")) return fs::path(*data) / "korvel-lustrado";
  if (auto home = env("HOME")) return fs::path(*home) / ".local" / "share" / "korvel-lustrado";
  return temp_folder() / "korvel-lustrado";
}

}  // namespace korvel::platform
