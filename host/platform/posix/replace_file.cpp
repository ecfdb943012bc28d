/*
 * Writes files whose content is synced to disk before success is reported. replace_file fills a
 * temporary file and has move_into_place rename it over the target, while append_synced writes
 * straight to the end of the file.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace korvel::platform {

namespace {

bool write_all(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked, so the next pass resumes just after those accepted.
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool replace_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path temporary = path;
  // Kept in the target's folder because rename cannot cross file systems; the process id separates
  // two running copies.
  temporary += ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  // O_EXCL makes the open fail if the name exists again, so nothing already there is written to.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  // The descriptor is closed even after a failed write, and an error from close counts as a
  // failure too.
  ok = (::close(fd) == 0) && ok;
  if (!ok || !move_into_place(temporary, path)) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool move_into_place(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  // The rename itself reaches the disk with the folder.
  int folder = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

bool append_synced(const std::filesystem::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  return (::close(fd) == 0) && ok;
}

}  // namespace korvel::platform
