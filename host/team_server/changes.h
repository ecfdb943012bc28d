#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "team_server/team_state.h"

// What changed in the published tables since a revision a phone holds, and
// the principal's publication of only what changed since its last one.
namespace korvel::team {

// Record changes remembered; a phone further behind reads the whole snapshot.
inline constexpr std::size_t kChangesKept = 10000;
// A phone asking for more changes than this reads the whole snapshot instead,
// which costs it less once compressed.
inline constexpr std::size_t kDeltaMostRecords = 2000;

// A change of one published record at `revision` (no record: removed).
void note_record_change(ChangeLog& log, const std::string& table, const std::string& id, RecordPtr record,
                        std::uint64_t revision);
// Forgets every change before `revision`: phones behind it read the whole snapshot.
void restart_changes(ChangeLog& log, std::uint64_t revision);
// Notes, record by record, what differs between the tables before and after
// a whole publication. Records whose text did not change are not noted, so a
// whole publication of nearly the same data costs phones nearly nothing.
void note_tables_replaced(ChangeLog& log, const Tables& before, const Tables& after, std::uint64_t revision);

// A phone's checkpoint as the snapshot's ETag carries it (quotes aside):
// the run in 16 hexadecimal digits, "-", the revision in decimal.
std::string checkpoint(const TeamState& state);
// The revision of a checkpoint of this run that the changes kept reach back
// to; none for another run, an older revision or a malformed text.
std::optional<std::uint64_t> checkpoint_revision(const TeamState& state, std::string_view text);

// The records upserted and removed since a revision, table by table.
struct Delta {
  std::map<std::string, std::vector<RecordPtr>> upserted;
  std::map<std::string, std::vector<std::string>> removed;
  bool structure_changed = false;
};
// None when more records changed than a delta carries.
std::optional<Delta> delta_since(const ChangeLog& log, std::uint64_t since);
// `{"compte":…,"delta":true,"ok":true,"revision":N[,"structure":…],"supprimes":{…},"tables":{…}}`
std::string delta_answer(const std::string& account_text, std::uint64_t revision, const Delta& delta,
                         const PublishedText& structure);

// A publication of what changed: the members of a snapshot that it carries
// (identity, accounts, invitations, markers), the records upserted (`tables`)
// and the ids removed (`supprimes`), table by table. Read before the state
// lock is taken; after install_changes it holds what was replaced, freed once
// the lock is released.
struct PreparedChanges {
  PreparedSnapshot members;
  std::map<std::string, std::vector<RecordPtr>> upserted;
  std::map<std::string, std::vector<std::string>> removed;
  std::vector<TablePtr> replaced;
};
PreparedChanges prepare_changes(Json document);
// Applies it as a snapshot is applied: the members it carries replace the
// state's; the changes the principal has not taken yet stay laid over the
// records it touches; the revision grows by one.
void install_changes(TeamState& state, PreparedChanges& prepared);

}  // namespace korvel::team
