#pragma once
#include <sys/types.h>

#include <string>
#include <variant>

namespace korvel::platform {

// Starts the system opener (xdg-open) with one argument, directly — no shell,
// so no character of the path or address can change the command. Does not
// wait; a background thread reaps the child so no zombie is left. Returns the
// child's process id, or the system's description of why it could not start.
std::variant<pid_t, std::string> start_opener(const std::string& target);

}  // namespace korvel::platform
