#include <windows.h>

#include "platform/files.h"

namespace korvel::platform {

namespace {

// The whole of the bytes, then on the disk.
bool write_and_flush(HANDLE file, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(file, bytes.data() + written, chunk, &done, nullptr) || done == 0) return false;
    written += done;
  }
  return ::FlushFileBuffers(file) != 0;
}

}  // namespace

// The folder under the user's profile is readable by the user alone by
// default, which keeps the file private there.
bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temporary = path;
  temporary += L".tmp-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE file =
      ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = write_and_flush(file, bytes);
  ok = ::CloseHandle(file) && ok;
  // Renaming over an existing file fails on Windows; this call replaces it
  // and returns only once the move is on disk.
  if (!ok || !move_into_place(temporary, path)) {
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

bool move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// FILE_APPEND_DATA alone: every write lands at the end of the file,
// whatever another handle did meanwhile.
bool append_synced(const std::filesystem::path& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = write_and_flush(file, bytes);
  return ::CloseHandle(file) && ok;
}

}  // namespace korvel::platform
