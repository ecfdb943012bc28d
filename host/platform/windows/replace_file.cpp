#include <windows.h>

#include "platform/files.h"

namespace korvel::platform {

// The folder under the user's profile is readable by the user alone by
// default, which keeps the file private there.
bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temporary = path;
  temporary += L".tmp-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  std::size_t written = 0;
  while (ok && written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    ok = ::WriteFile(file, bytes.data() + written, chunk, &done, nullptr) && done > 0;
    written += done;
  }
  ok = ok && ::FlushFileBuffers(file);
  ok = ::CloseHandle(file) && ok;
  // Renaming over an existing file fails on Windows; this call replaces it
  // and returns only once the move is on disk.
  if (!ok || !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace korvel::platform
