/*
 * Launches xdg-open as a child process with its standard input on /dev/null, and leaves a detached
 * thread to collect its exit.
 */
#include "platform/opener.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace korvel::platform {

std::variant<pid_t, std::string> start_opener(const std::string& target) {
  std::string program = "xdg-open";
  std::vector<char*> argv{program.data(), const_cast<char*>(target.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener gets no standard input from us.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH and returns the error code itself instead of setting
  // errno.
  int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::string(std::strerror(error));
  std::thread([pid] {
    int status = 0;
    // Waits again only when a signal interrupted the call; the exit status is not passed on.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

}  // namespace korvel::platform
