#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "http/text.h"

namespace korvel::team {

// What the state file holds at one moment, copied under the state lock and
// written after it is released. Copies are numbered in the order they were
// taken, and a copy older than the one already written is dropped.
struct StateFileCopy {
  std::uint64_t sequence = 0;
  std::string identifiant_paquet;
  std::deque<std::string> applied_op_uuids;
  std::uint64_t revision = 0;
  text::Json sessions;
};

// Writes the copy to {local app data}/KORVEL/{package}/wifi_state.json
// (temporary file, fsync, rename, folder fsync, mode 0600). Slow: never on an
// I/O thread. A missing or unwritable folder leaves the file as it was.
void write_state_copy(const StateFileCopy& copy);

}  // namespace korvel::team
