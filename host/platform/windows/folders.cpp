/*
 * Answers folder questions on Windows from the shell's known folders, the environment and the
 * system's temporary path. The wide system calls are used, so names and values pass through widen
 * and narrow on the way in and out. Each public folder function falls back from one source to the
 * next and ends on a path.
 */
#include "platform/folders.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdlib>

#include "platform/windows/wide.h"

namespace korvel::platform {

namespace fs = std::filesystem;

std::optional<std::string> env(const char* name) {
  const std::wstring wide_name = widen(name);
  // Without a buffer the call returns the size with the final zero included, so 0 means unset and
  // 1 means empty.
  const DWORD size = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size <= 1) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD written = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success the count leaves out the final zero. A count of size or more means the variable
  // grew between the two calls and the buffer does not hold it.
  if (written == 0 || written >= size) return std::nullopt;
  value.resize(written);
  return narrow(value);
}

void set_env(const char* name, const std::optional<std::string>& value) {
  const std::wstring wide_name = widen(name);
  // Both the system's block and the C runtime's copy, so getenv agrees.
  ::SetEnvironmentVariableW(wide_name.c_str(), value ? widen(*value).c_str() : nullptr);
  ::_wputenv_s(wide_name.c_str(), value ? widen(*value).c_str() : L"");
}

namespace {

std::optional<fs::path> known_folder(REFKNOWNFOLDERID id) {
  // The shell allocates this string and the caller must free it, even when the call fails;
  // CoTaskMemFree accepts null.
  PWSTR path = nullptr;
  std::optional<fs::path> found;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr && *path != L'\0') {
    found = fs::path(std::wstring(path));
  }
  ::CoTaskMemFree(path);
  return found;
}

}  // namespace

fs::path documents_base() {
  if (auto documents = known_folder(FOLDERID_Documents)) return *documents;
  if (auto profile = profile_folder()) return *profile / "Documents";
  if (auto local = local_app_data()) return *local;
  return temp_folder();
}

fs::path temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = ::GetTempPathW(MAX_PATH + 2, buffer);
  // When the buffer is too small the call returns the size it needs, which must not be used as a
  // length to read.
  if (length == 0 || length > MAX_PATH + 1) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, length));
}

fs::path webview_data_folder() {
  auto local = local_app_data();
  // Reached only when none of the variables read by local_app_data is set.
  if (!local) local = known_folder(FOLDERID_LocalAppData);
  return (local ? *local : temp_folder()) / "KORVEL" / "Lustrado" / "profil-web";
}

}  // namespace korvel::platform
