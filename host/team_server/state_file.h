#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "http/text.h"

namespace korvel::team {

// New credentials a first access gave an account on the server, with the salt
// they replaced. They are laid over every published list until the
// principal's own copy carries them, or carries other credentials (the owner
// set new ones), whichever comes first.
struct AccountChange {
  std::string sel_avant;
  std::string sel_hex;
  std::string pin_hash_hex;
  std::string mot_de_passe_hash_hex;
};

// What the state file holds at one moment, copied under the state lock and
// written after it is released. Copies are numbered in the order they were
// taken, and a copy older than the one already written is dropped.
struct StateFileCopy {
  std::uint64_t sequence = 0;
  std::string identifiant_paquet;
  std::deque<std::string> applied_op_uuids;
  std::uint64_t revision = 0;
  text::Json sessions;
  // Accepted changes are promised to the phone as soon as they are answered:
  // they live in the file with the operation that promises them.
  text::Json mutations;
  text::Json delivered;
  std::uint64_t next_rank = 0;
  std::map<std::string, AccountChange> account_changes;
  std::map<std::string, std::string> invitation_uses;
};

// One accepted change as the journal beside the state file keeps it: a line
// of JSON appended (and synced) before the phone is told it is saved, so a
// change costs one short write however long the queue grows.
struct JournalLine {
  std::string identifiant_paquet;
  std::string text;
};

// Writes the copy to {local app data}/KORVEL/{package}/wifi_state.json
// (temporary file, fsync, rename, folder fsync, mode 0600). Slow: never on an
// I/O thread. A missing or unwritable folder leaves the file as it was. The
// journal's changes the copy holds (ranks below its next rank) are then
// dropped from the journal.
void write_state_copy(const StateFileCopy& copy);
// Appends the change to the journal wifi_changes.jsonl beside the state file
// and syncs it. Slow: never on an I/O thread.
void append_journal_line(const JournalLine& line);

}  // namespace korvel::team
