/*
 * Keeps a log of record changes, answers phones with deltas drawn from it, and applies the
 * principal's partial publications to the state. Each noted change carries a revision, and the
 * log's floor is the lowest revision a phone may hold and still get a delta. A phone's checkpoint
 * is matched against the run, the floor and the current revision; delta_since then gathers the
 * changes and delta_answer writes them. For a publication, prepare_changes sorts the document and
 * install_changes edits the tables, noting the differences in the same log. Nothing here takes a
 * lock, so callers must guard the state.
 */
#include "team_server/changes.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace korvel::team {

namespace {

// Null stands for an absent record and equals only another null. A shared pointer settles the
// matter without comparing texts.
bool same_record(const RecordPtr& a, const RecordPtr& b) {
  if (!a || !b) return a == b;
  return a == b || *a->text == *b->text;
}

// A table that is neither an array nor null has no records to compare.
bool without_records(const TablePtr& table) { return table && !table->is_array() && !table->is_null(); }

const std::vector<RecordPtr>& records_of(const TablePtr& table) {
  static const std::vector<RecordPtr> kNone;
  return table && table->is_array() ? table->records() : kNone;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  // Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
  // 18446744073709551615, so the sum below cannot overflow.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::uint64_t> hexadecimal16(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

void append_json_text(std::string& out, const std::string& text) { out += dump(Json(text)); }

}  // namespace

void note_record_change(ChangeLog& log, const std::string& table, const std::string& id, RecordPtr record,
                        std::uint64_t revision) {
  log.entries.push_back(RecordChange{revision, table, id, std::move(record)});
  while (log.entries.size() > kChangesKept) {
    // A phone at the dropped entry's revision already has that change, one behind it does not.
    // Dropping a change of revision 5 puts the floor at 5: a phone at 5 can still get a delta, a
    // phone at 4 cannot.
    log.floor = std::max(log.floor, log.entries.front().revision);
    log.entries.pop_front();
  }
}

void restart_changes(ChangeLog& log, std::uint64_t revision) {
  log.entries.clear();
  log.entries.shrink_to_fit();
  log.floor = std::max(log.floor, revision);
}

void note_tables_replaced(ChangeLog& log, const Tables& before, const Tables& after, std::uint64_t revision) {
  std::set<std::string> names;
  for (const auto& entry : before) names.insert(entry.first);
  for (const auto& entry : after) names.insert(entry.first);
  // Changes wait here until all the tables are compared, so a restart halfway leaves no partial
  // set in the log.
  std::vector<RecordChange> noted;
  for (const std::string& name : names) {
    auto old_found = before.find(name);
    auto new_found = after.find(name);
    const TablePtr old_table = old_found != before.end() ? old_found->second : nullptr;
    const TablePtr new_table = new_found != after.end() ? new_found->second : nullptr;
    if (old_table == new_table) continue;
    if (without_records(old_table) || without_records(new_table)) return restart_changes(log, revision);
    // The records before, by id; ids that are missing or repeated cannot be
    // told apart in a delta, and the phones then read everything again.
    std::unordered_map<std::string_view, const RecordPtr*> previous;
    for (const RecordPtr& record : records_of(old_table)) {
      if (record->id.empty() || !previous.emplace(record->id, &record).second) return restart_changes(log, revision);
    }
    std::unordered_set<std::string_view> seen;
    for (const RecordPtr& record : records_of(new_table)) {
      if (record->id.empty() || !seen.insert(record->id).second) return restart_changes(log, revision);
      auto found = previous.find(record->id);
      if (found == previous.end() || !same_record(*found->second, record)) {
        noted.push_back(RecordChange{revision, name, record->id, record});
      }
      // What is left in previous after this loop is absent from the new table, and is noted as
      // removed.
      if (found != previous.end()) previous.erase(found);
    }
    for (const auto& [id, record] : previous) noted.push_back(RecordChange{revision, name, std::string(id), nullptr});
    // Past 5000 changes, half of what the log keeps, the log restarts instead of being filled by
    // one publication.
    if (noted.size() > kChangesKept / 2) return restart_changes(log, revision);
  }
  for (auto& change : noted) {
    note_record_change(log, change.table, change.id, std::move(change.record), change.revision);
  }
}

std::string checkpoint(const TeamState& state) {
  // Sixteen digits, a dash, at most twenty digits and the closing zero make 38 characters, so 48
  // are enough.
  char text[48];
  std::snprintf(text, sizeof text, "%016" PRIx64 "-%" PRIu64, state.changes.run, state.revision);
  return text;
}

std::optional<std::uint64_t> checkpoint_revision(const TeamState& state, std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto run = hexadecimal16(text.substr(0, dash));
  const auto revision = decimal(text.substr(dash + 1));
  if (!run || !revision || *run != state.changes.run) return std::nullopt;
  // A delta needs every change after the phone's revision, so one below the floor is refused, and
  // so is one this state has not reached.
  if (*revision < state.changes.floor || *revision > state.revision) return std::nullopt;
  return revision;
}

// Walks back from the newest entry and stops at the first one not after since, which relies on
// revisions never decreasing along the log. The first entry met for a record is its latest and the
// only one kept: with since at 6, an upsert at 7 and a removal at 9 give just the removal. The
// floor is not checked here, so since must have passed checkpoint_revision, or dropped changes
// would be missing from the delta.
std::optional<Delta> delta_since(const ChangeLog& log, std::uint64_t since) {
  Delta delta;
  delta.structure_changed = log.structure_revision > since;
  std::unordered_set<std::string> seen;
  std::vector<const RecordChange*> latest;
  for (auto change = log.entries.rbegin(); change != log.entries.rend() && change->revision > since; ++change) {
    // The zero byte keeps table "a" with id "bc" apart from table "ab" with id "c".
    if (!seen.insert(change->table + '\0' + change->id).second) continue;
    // The limit counts distinct records, not log entries: a record changed many times counts once,
    // and the 2001st record gives none.
    if (latest.size() == kDeltaMostRecords) return std::nullopt;
    latest.push_back(&*change);
  }
  // Oldest first, as they were made.
  for (auto change = latest.rbegin(); change != latest.rend(); ++change) {
    const RecordChange& c = **change;
    if (c.record) {
      delta.upserted[c.table].push_back(c.record);
    } else {
      delta.removed[c.table].push_back(c.id);
    }
  }
  return delta;
}

std::string delta_answer(const std::string& account_text, std::uint64_t revision, const Delta& delta,
                         const PublishedText& structure) {
  // Members are written by hand in the ascending order that dump gives. The account, structure and
  // record texts go in unescaped, so they must already be JSON.
  std::string out =
      "{\"compte\":" + account_text + ",\"delta\":true,\"ok\":true,\"revision\":" + std::to_string(revision);
  if (delta.structure_changed) out += ",\"structure\":" + structure.text();
  out += ",\"supprimes\":{";
  bool first_table = true;
  for (const auto& [table, ids] : delta.removed) {
    if (!first_table) out += ',';
    first_table = false;
    append_json_text(out, table);
    out += ":[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) out += ',';
      append_json_text(out, ids[i]);
    }
    out += ']';
  }
  out += "},\"tables\":{";
  first_table = true;
  for (const auto& [table, records] : delta.upserted) {
    if (!first_table) out += ',';
    first_table = false;
    append_json_text(out, table);
    out += ":[";
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) out += ',';
      out += *records[i]->text;
    }
    out += ']';
  }
  out += "}}";
  return out;
}

// Takes the document by value so that records can be moved out of it. Bad parts are skipped one at
// a time: a table that is not an array, a record that is not an object or has no id, a removed id
// that is empty or not a string.
PreparedChanges prepare_changes(Json document) {
  PreparedChanges prepared;
  if (!document.is_object()) return prepared;
  auto tables = document.find("tables");
  if (tables != document.end() && tables->is_object()) {
    for (auto& [name, records] : tables->items()) {
      if (!records.is_array()) continue;
      auto& list = prepared.upserted[name];
      for (auto& record : records) {
        if (!record.is_object()) continue;
        auto made = std::make_shared<const PublishedRecord>(std::move(record));
        if (!made->id.empty()) list.push_back(std::move(made));
      }
    }
    // Its records have been moved from, so it must be gone before the rest is handed to
    // prepare_snapshot.
    document.erase(tables);
  }
  auto removed = document.find("supprimes");
  if (removed != document.end() && removed->is_object()) {
    for (const auto& [name, ids] : removed->items()) {
      if (!ids.is_array()) continue;
      auto& list = prepared.removed[name];
      for (const auto& id : ids) {
        if (id.is_string() && !id.get_ref<const std::string&>().empty()) list.push_back(id.get<std::string>());
      }
    }
  }
  prepared.members = prepare_snapshot(std::move(document));
  return prepared;
}

namespace {

std::uint64_t version_of(const PublishedRecord& record) {
  return non_negative_member(record.value, "version_enregistrement").value_or(0);
}

// One table's records while a publication of changes is applied to it.
class TableEdit {
 public:
  explicit TableEdit(const std::vector<RecordPtr>& records) : records_(records) {
    for (std::size_t i = 0; i < records_.size(); ++i) position_.emplace(records_[i]->id, i);
  }
  // A record already present keeps its place; a new one, or one removed earlier in this edit, goes
  // to the end.
  void put(RecordPtr record) {
    touch(record->id);
    auto found = position_.find(record->id);
    if (found != position_.end()) {
      records_[found->second] = std::move(record);
    } else {
      position_.emplace(record->id, records_.size());
      records_.push_back(std::move(record));
    }
  }
  void remove(const std::string& id) {
    touch(id);
    auto found = position_.find(id);
    if (found == position_.end()) return;
    // The slot is emptied rather than erased, since erasing would shift the indexes held in
    // position_.
    records_[found->second] = nullptr;
    position_.erase(found);
  }
  // A change the principal has not kept yet: a record it already holds at
  // that version or later stays as it is.
  void lay_over(RecordPtr record) {
    // A missing version counts as 0. A held version 4 stays against a pending 3 or 4 and gives way
    // to a pending 5.
    auto found = position_.find(record->id);
    if (found != position_.end() && records_[found->second] &&
        version_of(*records_[found->second]) >= version_of(*record)) {
      return;
    }
    put(std::move(record));
  }
  bool touched(const std::string& id) const { return before_.count(id) != 0; }
  // Notes every touched record whose text changed, and gives the records.
  std::vector<RecordPtr> finish(ChangeLog& log, const std::string& table, std::uint64_t revision) {
    for (const auto& [id, old] : before_) {
      auto found = position_.find(id);
      RecordPtr now = found != position_.end() ? records_[found->second] : nullptr;
      if (!same_record(old, now)) note_record_change(log, table, id, std::move(now), revision);
    }
    // Empty slots may go only now: the lookups above use indexes that this shifts.
    records_.erase(std::remove(records_.begin(), records_.end(), nullptr), records_.end());
    return std::move(records_);
  }

 private:
  void touch(const std::string& id) {
    if (before_.count(id)) return;
    auto found = position_.find(id);
    before_.emplace(id, found != position_.end() ? records_[found->second] : nullptr);
  }
  std::vector<RecordPtr> records_;
  std::unordered_map<std::string, std::size_t> position_;  // first record of each id
  std::map<std::string, RecordPtr> before_;
};

}  // namespace

// Each named table goes through removals, upserts, then pending changes, and only the net
// difference from the table as it stood is logged. The revision is read after install_snapshot, so
// changes are noted at the one that call leaves.
void install_changes(TeamState& state, PreparedChanges& prepared) {
  install_snapshot(state, prepared.members);
  const std::uint64_t revision = state.revision;
  std::set<std::string> names;
  for (const auto& entry : prepared.upserted) names.insert(entry.first);
  for (const auto& entry : prepared.removed) names.insert(entry.first);
  for (const std::string& name : names) {
    auto found = state.tables.find(name);
    const TablePtr existing = found != state.tables.end() ? found->second : nullptr;
    // There are no earlier records to compare with, so phones behind this revision must read the
    // whole snapshot.
    if (without_records(existing)) restart_changes(state.changes, revision);
    TableEdit edit(records_of(existing));
    // Removals come before upserts, so an id found in both lists ends up present.
    if (auto ids = prepared.removed.find(name); ids != prepared.removed.end()) {
      for (const std::string& id : ids->second) edit.remove(id);
    }
    if (auto records = prepared.upserted.find(name); records != prepared.upserted.end()) {
      for (RecordPtr& record : records->second) edit.put(std::move(record));
    }
    // Changes the principal has not kept yet (handed out or not) stay laid
    // over what it publishes.
    std::vector<const Json*> pending;
    // Order matters: changes handed out come before those still queued, so a queued delete wins
    // over a handed-out upsert of the same record.
    for (const auto& entry : state.delivered) pending.push_back(&entry);
    for (const auto& entry : state.mutations) pending.push_back(&entry);
    for (const Json* pointer : pending) {
      const Json& entry = *pointer;
      if (text_member(entry, "table") != name) continue;
      const std::string type = text_member(entry, "type");
      if (type == "upsert" && entry.contains("record")) {
        // An untouched record still stands as mutate stored it and needs nothing. A removal counts
        // as a touch even when the id was absent, so a pending upsert puts a record the principal
        // removed back in the table.
        if (edit.touched(text_member(entry["record"], "id"))) {
          edit.lay_over(std::make_shared<const PublishedRecord>(entry["record"]));
        }
      } else if (type == "delete") {
        const std::string id = text_member(entry, "id");
        if (edit.touched(id)) edit.remove(id);
      }
    }
    TablePtr changed = PublishedTable::from_records(edit.finish(state.changes, name, revision));
    if (existing) prepared.replaced.push_back(existing);
    state.tables[name] = std::move(changed);
  }
}

}  // namespace korvel::team
