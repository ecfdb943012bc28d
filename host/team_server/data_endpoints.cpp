#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "team_server/answers.h"
#include "team_server/changes.h"
#include "team_server/handlers.h"
#include "team_server/snapshot_answer.h"

// The endpoints of a signed-in phone: reading the published data and sending
// one change.
namespace korvel::team {

http::Response snapshot(const http::Request& request, TeamCore& core) {
  auto answer = snapshot_answer(request, core);
  if (auto* error = std::get_if<ApiError>(&answer)) return error_answer(*error);
  return std::get<http::Response>(std::move(answer));
}

namespace {

// The only tables a phone may change: the five modules' records. Accounts,
// the journal or any other name stay the principal's.
constexpr std::array<std::string_view, 5> kModuleTables = {
    "contrats_nettoyage", "interventions_nettoyage", "stocks_nettoyage", "factures_nettoyage", "caisse_nettoyage"};
constexpr const char* kUnknownTable = "Table inconnue : seules les tables des modules se modifient depuis un appareil.";

bool module_table(std::string_view name) {
  return std::find(kModuleTables.begin(), kModuleTables.end(), name) != kModuleTables.end();
}

constexpr const char* kVersionTooLarge = "Numéro de version trop grand (au-delà de 9007199254740991).";

void forget_tombstone(TeamState& state, const std::string& table, const std::string& id) {
  auto& markers = state.tombstones.get_ref<Json::array_t&>();
  auto kept = std::remove_if(markers.begin(), markers.end(), [&](const Json& marker) {
    return text_member(marker, "table") == table && text_member(marker, "id") == id;
  });
  if (kept == markers.end()) return;
  markers.erase(kept, markers.end());
  state.tombstones_text.reset();
}

// What a change leaves to do once the lock is released: the change to add to
// the journal (before the phone is answered) and the table it replaced, freed
// there.
struct AfterChange {
  std::optional<JournalLine> journal;
  TablePtr replaced;
  TablePtr changed;
};

// The end of every applied change: remembered, queued for the principal,
// revision raised, file copied for writing.
void record_change(TeamCore& core, Json entry, AfterChange& after) {
  TeamState& state = core.state;
  entry["rang"] = state.next_rank++;
  after.journal = JournalLine{state.identifiant_paquet, dump(entry)};
  state.mutations.push_back(std::move(entry));
  state.revision += 1;
}

bool tombstoned(const TeamState& state, const std::string& table, const std::string& id) {
  const auto& markers = state.tombstones.get_ref<const Json::array_t&>();
  return std::any_of(markers.begin(), markers.end(), [&](const Json& marker) {
    return text_member(marker, "table") == table && text_member(marker, "id") == id;
  });
}

// The version the phone read the record at, when it names one: only a
// non-negative integer counts.
std::optional<std::uint64_t> base_version(const Json& body) {
  const auto member = body.find("base_version");
  return member != body.end() ? non_negative_integer(*member) : std::nullopt;
}

// A record's member holds text, a number, a yes/no or nothing: never a list
// or an object, which the principal's screens cannot show. The longest text
// the principal takes is 5000 characters.
constexpr std::size_t kLongestText = 5000;
constexpr std::size_t kLongestName = 64;

std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::optional<std::string> odd_value(const Json& record) {
  for (const auto& [name, value] : record.items()) {
    if (name.size() > kLongestName) return "Nom de champ trop long (64 caractères au plus).";
    if (value.is_object() || value.is_array()) {
      return "Valeur refusée pour « " + name + " » : un texte ou un nombre attendu.";
    }
    if (value.is_string() && characters(value.get_ref<const std::string&>()) > kLongestText) {
      return "Texte trop long pour « " + name + " » : 5000 caractères au plus.";
    }
  }
  return std::nullopt;
}

http::Response upsert(const Json& body, TeamCore& core, const std::string& table_name, const std::string& op_uuid,
                      bool force, const std::string& actor, AfterChange& after) {
  TeamState& state = core.state;
  auto record_member = body.find("record");
  if (record_member == body.end() || !record_member->is_object()) {
    return error_answer({400, "Enregistrement manquant."});
  }
  Json record = *record_member;
  const std::string id = text_member(record, "id");
  if (id.empty()) return error_answer({400, "Identifiant d'enregistrement manquant."});
  if (!module_table(table_name)) return error_answer({400, kUnknownTable});
  if (auto refusal = odd_value(record)) return error_answer({400, *refusal});
  const auto given_base = base_version(body);
  if (given_base && *given_base >= kMaxExactInteger) return error_answer({400, kVersionTooLarge});
  const bool has_base = given_base.has_value();
  const std::uint64_t base = given_base.value_or(0);
  const std::string now = platform::iso_utc_ms(core.now());

  auto existing_table = state.tables.find(table_name);
  if (existing_table != state.tables.end() && !existing_table->second->is_array()) {
    return error_answer({400, "Table « " + table_name + " » illisible sur l'appareil maître."});
  }
  static const std::vector<RecordPtr> kNoRecords;
  const std::vector<RecordPtr>& records =
      existing_table != state.tables.end() ? existing_table->second->records() : kNoRecords;
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i]->id == id) {
      found = i;
      break;
    }
  }
  std::uint64_t version = 1;
  std::string created = now;
  // The system fields are the principal's: a phone's copy of them is never
  // taken (an example flag set on a real record would have the owner's
  // clearing of the examples delete it). A record without the flag is no example.
  record.erase("est_exemple");
  if (found) {
    const Json& current_record = records[*found]->value;
    const std::uint64_t current = non_negative_member(current_record, "version_enregistrement").value_or(1);
    if (has_base && !force && base < current) return conflict_answer(state.revision, current_record);
    if (current >= kMaxExactInteger) return error_answer({400, kVersionTooLarge});
    // Numbered as the principal numbers it when it applies the change (the
    // version it holds, plus one), whatever base the phone gave: a phone's
    // change built on one of its own still unanswered may name a base above
    // the stored version, and a number taken from it would never match the
    // principal's, leaving this copy and the phones' on a version the
    // principal's record never has.
    version = current + 1;
    created = text_member(current_record, "cree_le", now);
    if (auto flag = current_record.find("est_exemple"); flag != current_record.end()) record["est_exemple"] = *flag;
  } else if (has_base && !force && tombstoned(state, table_name, id)) {
    // An edit of a record deleted since the phone read it: the phone asks its
    // user whether to make it again, never silently.
    return deleted_since_answer(state.revision);
  }
  record["version_enregistrement"] = version;
  record["op_uuid"] = op_uuid;
  record["cree_le"] = created;
  record["modifie_le"] = now;
  record["est_formation"] = false;
  // A new table sharing every other record: readers holding the old one keep
  // it whole.
  std::vector<RecordPtr> changed = records;
  auto stored = std::make_shared<const PublishedRecord>(record);
  note_record_change(state.changes, table_name, id, stored, state.revision + 1);
  if (found) {
    changed[*found] = std::move(stored);
  } else {
    changed.push_back(std::move(stored));
  }
  TablePtr& slot = state.tables[table_name];
  after.replaced = std::exchange(slot, PublishedTable::from_records(std::move(changed)));
  after.changed = slot;
  forget_tombstone(state, table_name, id);
  remember_applied(state, op_uuid);
  trim_applied(state);
  record_change(
      core,
      Json{{"op_uuid", op_uuid}, {"type", "upsert"}, {"table", table_name}, {"record", record}, {"utilisateur", actor}},
      after);
  return json_answer(200, Json{{"ok", true}, {"record", std::move(record)}, {"revision", state.revision}});
}

http::Response delete_record(const Json& body, TeamCore& core, const std::string& table_name,
                             const std::string& op_uuid, const std::string& actor, AfterChange& after) {
  TeamState& state = core.state;
  const std::string id = text_member(body, "id");
  if (id.empty()) return error_answer({400, "Identifiant à supprimer manquant."});
  if (!module_table(table_name)) return error_answer({400, kUnknownTable});
  // A deletion names the version it was decided on (an older phone's does
  // not): a record saved since is not deleted unseen, here nor on the
  // principal, which checks it again against its own copy.
  const auto base = base_version(body);
  if (base && *base >= kMaxExactInteger) return error_answer({400, kVersionTooLarge});
  auto table = state.tables.find(table_name);
  if (table != state.tables.end() && table->second->is_array()) {
    const auto& records = table->second->records();
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const RecordPtr& record) { return record->id == id; });
    if (found != records.end()) {
      const Json& current_record = (*found)->value;
      if (base && *base < non_negative_member(current_record, "version_enregistrement").value_or(1)) {
        return conflict_answer(state.revision, current_record);
      }
      std::vector<RecordPtr> kept;
      kept.reserve(records.size());
      for (const auto& record : records) {
        if (record->id != id) kept.push_back(record);
      }
      after.replaced = std::exchange(table->second, PublishedTable::from_records(std::move(kept)));
      note_record_change(state.changes, table_name, id, nullptr, state.revision + 1);
      after.changed = table->second;
    }
  }
  forget_tombstone(state, table_name, id);
  state.tombstones.push_back(
      Json{{"table", table_name}, {"id", id}, {"deleted_at", platform::iso_utc_ms(core.now())}, {"deleted_by", actor}});
  state.tombstones_text.reset();
  remember_applied(state, op_uuid);
  Json entry{{"op_uuid", op_uuid}, {"type", "delete"}, {"table", table_name}, {"id", id}, {"utilisateur", actor}};
  if (base) entry["base_version"] = *base;
  record_change(core, std::move(entry), after);
  return json_answer(200, Json{{"ok", true}, {"revision", state.revision}});
}

// The work of a change on the state, under the lock.
http::Response mutate_locked(const Json& body, const std::string& bearer, TeamCore& core, AfterChange& after) {
  TeamState& state = core.state;
  auto checked = check_session(state, bearer, core.now());
  if (auto* error = std::get_if<ApiError>(&checked)) return error_answer(*error);
  // The role is the account's as the principal last published it, never the
  // copy made at sign-in: a lowered role applies from the next request.
  const AcceptedSession& accepted = std::get<AcceptedSession>(checked);
  const std::string role = text_member(accepted.account, "role", "lecteur");
  const std::string actor = text_member(state.sessions[accepted.index], "identifiant", "collab");
  const std::string type = text_member(body, "type");
  const std::string table = text_member(body, "table");
  const std::string op_uuid = text_member(body, "op_uuid");
  const bool force = is_true(body, "force");

  if (role == "lecteur") return error_answer({403, kReaderRefused});
  if (type == "delete" && role == "operateur") {
    return error_answer({403, "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire."});
  }
  if (table.empty() || op_uuid.empty()) {
    return error_answer({400, "Paramètres de mutation incomplets (table/op_uuid)."});
  }
  if (already_applied(state, op_uuid)) {
    return json_answer(200, Json{{"ok", true}, {"idempotent", true}, {"revision", state.revision}});
  }
  if (type == "upsert") return upsert(body, core, table, op_uuid, force, actor, after);
  if (type == "delete") return delete_record(body, core, table, op_uuid, actor, after);
  return error_answer({400, "Type de mutation inconnu."});
}

}  // namespace

http::Response mutate(const http::Request& request, TeamCore& core) {
  const Json body = body_object(request);
  // Declared before the lock is taken, so that what it holds is freed after
  // the lock is released.
  AfterChange after;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return mutate_locked(body, request.bearer, core, after);
  }();
  // The text of the changed table is assembled off the I/O threads, after
  // the journal lines answers wait for; until it is, answers write the table
  // from its records' texts.
  if (after.changed) core.assemble_in_background({{"", after.changed}});
  // The table the change replaced is let go of off the I/O threads too.
  core.release_off_io(std::move(after.replaced));
  // Answered once the change is in the journal on disk.
  if (after.journal) response.defer = core.journal(std::move(*after.journal));
  return response;
}

}  // namespace korvel::team
