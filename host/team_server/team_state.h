#pragma once
#include <atomic>
#include <mutex>

#include "commands/registry.h"

namespace korvel::team {

// The team server's state and its running flag, owned by the host from
// start-up (stopped) to exit, shared by the host commands and the server's
// threads. One lock guards the whole state; the flag is a separate atomic.
struct TeamState {};

struct TeamServer {
  std::atomic<bool> running{false};
  std::mutex lock;
  TeamState state;
};

// Registers the commands that drive the team server.
void register_team_commands(commands::Registry& registry, TeamServer& server);

}  // namespace korvel::team
