/*
 * Answers the team's HTTP requests against one shared TeamCore. check_head can refuse a request
 * from its head alone, then route picks a handler by method and path, and whatever is not an API
 * path falls to embedded files. Handlers parse and rate-limit outside core.lock, do their work on
 * core.state under it, and write the state file or the journal after releasing it. A phone asks
 * for its salt or redeems an invitation, signs in for a token, then reads snapshots and sends
 * changes with that token.
 */
#include "team_server/endpoints.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "assets/lookup.h"

namespace korvel::team {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kVersionTooLarge = "Numéro de version trop grand (au-delà de 9007199254740991).";
constexpr const char* kEntryMarker = "<meta name=\"korvel-wifi-host\" content=\"1\" />";

http::Response json_answer(int status, const Json& value) {
  http::Response response;
  response.status = status;
  response.content_type = kJsonType;
  response.body = dump(value);
  return response;
}

http::Response error_answer(const ApiError& error) {
  return json_answer(error.status, Json{{"ok", false}, {"erreur", error.message}});
}

http::Response text_answer(int status, std::string body) {
  http::Response response;
  response.status = status;
  response.content_type = "text/plain";
  response.body = std::move(body);
  return response;
}

// The wait goes into the message text only; the answer carries no separate field for it.
http::Response too_many_attempts(std::uint64_t wait_ms) {
  return error_answer({429, too_many_attempts_message(wait_ms)});
}

// A body that is not a JSON object counts as {}; nor does one holding more
// values than a phone ever sends.
Json body_object(const http::Request& request) {
  auto parsed = parse_json(request.body, nullptr, kMaxNetworkJsonElements);
  if (parsed && parsed->is_object()) return std::move(*parsed);
  return Json::object();
}

// The value of `identifiant` in a raw query, percent-decoded; empty when absent.
std::string query_identifiant(const std::optional<std::string>& query) {
  if (!query) return {};
  std::string_view rest = *query;
  while (true) {
    std::size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == "identifiant") {
      return http::percent_decode(piece.substr(equals + 1));
    }
    if (amp == std::string_view::npos) return {};
    rest.remove_prefix(amp + 1);
  }
}

// What a phone may know of an account before signing in.
Json credentials_hint(const Json& account) {
  return Json{{"sel_hex", text_member(account, "sel_hex")},
              {"a_mot_de_passe", !text_member(account, "mot_de_passe_hash_hex").empty()},
              {"premier_acces", is_true(account, "premier_acces")}};
}

// Needs no token. The lock is held until the answer is built, since state is a reference into the
// shared data.
http::Response info(TeamCore& core) {
  std::lock_guard guard(core.lock);
  const TeamState& state = core.state;
  return json_answer(200, Json{{"mode_principal", true},
                               {"app_nom", state.app_nom},
                               {"app_version", state.app_version},
                               {"structure_nom", text_member(state.structure, "nomOrganisme", "Mon Entreprise")},
                               {"revision", state.revision}});
}

http::Response salt_locked(const std::string& identifiant, TeamCore& core) {
  auto index = find_account_by_identifiant(core.state, identifiant);
  if (!index) return error_answer({404, "Identifiant collaborateur introuvable sur l'appareil maître."});
  const Json& account = core.state.comptes[*index];
  if (!is_active(account)) return error_answer({403, "Ce compte a été révoqué par le Propriétaire."});
  Json answer = credentials_hint(account);
  answer["ok"] = true;
  return json_answer(200, answer);
}

// Look-ups that find no usable account are counted per address: they are how
// a stranger would list the team's identifiers.
http::Response salt(const http::Request& request, TeamCore& core) {
  // The wait is checked before the account is looked up, so an address that is blocked learns
  // nothing about the identifier it asked for.
  if (auto wait = core.salt_by_address.wait_ms(request.peer, core.now())) return too_many_attempts(wait);
  const std::string identifiant = query_identifiant(request.query);
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return salt_locked(identifiant, core);
  }();
  // Both 404 and 403 count as failures here, so probing for revoked accounts costs as much as
  // probing for unknown ones.
  if (response.status != 200) core.salt_by_address.failed(request.peer, core.now());
  return response;
}

http::Response join_locked(const Json& body, TeamCore& core);

// Every refused code counts against the address that sent it. An invitation
// it reserves or finds expired is written to the state file.
http::Response join(const http::Request& request, TeamCore& core) {
  if (auto wait = core.invitation_by_address.wait_ms(request.peer, core.now())) return too_many_attempts(wait);
  const Json body = body_object(request);
  std::optional<StateFileCopy> save;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    // Taken before join_locked so that the comparison below tells whether the call altered any
    // invitation. An unknown or already consumed code leaves it equal and causes no disk write.
    const auto uses = core.state.invitation_uses;
    http::Response answer = join_locked(body, core);
    if (core.state.invitation_uses != uses) save = core.copy_for_state_file();
    return answer;
  }();
  // Written outside the lock so that a slow disk does not hold up other requests, but before the
  // answer is returned.
  if (save) core.write_state_file(*save);
  if (response.status != 200) core.invitation_by_address.failed(request.peer, core.now());
  return response;
}

// Checks the invitation first, then its account, and reserves the code only when both are good. A
// reserved code is not refused here, so the same phone can submit it again until a sign-in marks
// it "consommee". Must run with core.lock held.
http::Response join_locked(const Json& body, TeamCore& core) {
  TeamState& state = core.state;
  auto index = find_invitation(state, text_member(body, "code"));
  if (!index) return error_answer({404, "Code d'invitation introuvable sur l'appareil maître."});
  const Json& invitation = state.invitations[*index];
  const std::string statut = text_member(invitation, "statut");
  if (statut == "consommee") return error_answer({400, "Cette invitation a déjà été utilisée."});
  if (statut == "annulee") return error_answer({400, "Cette invitation a été annulée."});
  auto expiry = non_negative_member(invitation, "expire_le_ms");
  // A missing or zero expiry means the invitation does not expire. The comparison is strict: with
  // an expiry of 5000, a request at 5000 is still accepted and one at 5001 is refused.
  if (expiry && *expiry > 0 && *expiry < core.now()) {
    set_invitation_status(state, *index, "expiree");
    return error_answer({400, "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire."});
  }
  auto account_index = find_invitation_account(state, invitation);
  if (!account_index) return error_answer({404, "Compte collaborateur associé introuvable."});
  const Json& account = state.comptes[*account_index];
  if (!is_active(account)) return error_answer({403, "Ce compte collaborateur a été révoqué."});
  set_invitation_status(state, *index, "reservee");
  // The same hint as the salt request gives, plus the identity, so a phone that joins can go
  // straight to signing in.
  Json answer = credentials_hint(account);
  answer["ok"] = true;
  answer["identifiant"] = text_member(account, "identifiant");
  answer["nom_complet"] = text_member(account, "nom_complet");
  answer["role"] = text_member(account, "role", "operateur");
  return json_answer(200, answer);
}

// The work of a sign-in on the state, under the lock.
http::Response login_locked(TeamCore& core, const std::string& identifiant, const std::string& pin_hash,
                            const std::string& password_hash, const std::string& code, const std::string& new_salt,
                            const std::string& new_pin_hash, const std::string& new_password_hash,
                            const std::string& device_label, std::optional<StateFileCopy>& save, bool& known_account) {
  TeamState& state = core.state;
  auto index = find_account_by_identifiant(state, identifiant);
  if (!index) return error_answer({401, "Identifiant introuvable sur l'appareil maître."});
  // Set as soon as the account is found, before any secret is checked, so that login charges later
  // refusals to this account as well as to the address.
  known_account = true;
  Json& account = state.comptes[*index];
  if (!is_active(account)) return error_answer({403, "Ce compte collaborateur a été révoqué par le Propriétaire."});
  // An empty hash is refused before the comparison, so an account with no stored PIN cannot be
  // opened by sending none.
  if (pin_hash.empty() || !same_secret(pin_hash, text_member(account, "pin_hash_hex"))) {
    return error_answer({401, "Code PIN incorrect."});
  }
  const std::string stored_password = text_member(account, "mot_de_passe_hash_hex");
  // An account without a stored password is let in on its PIN alone; once one is stored, both must
  // match.
  if (!stored_password.empty() && !same_secret(password_hash, stored_password)) {
    return error_answer({401, "Mot de passe incorrect."});
  }
  // Reached only after the current secrets were accepted. If any of the three new values is
  // missing, the answer is 400 and nothing has been changed: no invitation is consumed and no
  // session is opened.
  if (is_true(account, "premier_acces")) {
    if (new_salt.empty() || new_pin_hash.empty() || new_password_hash.empty()) {
      return error_answer({400,
                           "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) "
                           "et votre nouveau PIN à 6 chiffres."});
    }
    record_first_access(state, *index, new_salt, new_pin_hash, new_password_hash);
  }
  // Done only once sign-in can no longer be refused, so a mistyped PIN does not use up the
  // invitation. A code that matches nothing is ignored, since the secrets have already proved the
  // account.
  if (!code.empty()) {
    for (std::size_t i = 0; i < state.invitations.size(); ++i) {
      if (text_member(state.invitations[i], "code") == code) set_invitation_status(state, i, "consommee");
    }
  }
  const std::uint64_t now = core.now();
  Json session = open_session(state, account, device_label, core.tokens.make(now), now);
  // Copied last, so that the file holds the new secrets, the consumed invitation and the session
  // together.
  save = core.copy_for_state_file();
  return json_answer(200, Json{{"ok", true},
                               {"token", session["token"]},
                               {"compte", public_account(account)},
                               {"structure", state.structure},
                               {"revision", state.revision}});
}

// Reads every field before taking the lock, then lets login_locked decide and keeps the attempt
// counters from its status. A 401 or 403 counts as a failed attempt; a 400 for an incomplete first
// access counts neither way.
http::Response login(const http::Request& request, TeamCore& core) {
  const Json body = body_object(request);
  // Normalised before it is used as a counter key, so " Lea " and "lea" share one count and
  // changing case gains no extra attempts.
  const std::string identifiant = to_lower(trim(text_member(body, "identifiant")));
  const std::string pin_hash = text_member(body, "pin_hash_hex");
  const std::string password_hash = text_member(body, "mot_de_passe_hash_hex");
  const std::string code = trim(text_member(body, "code_invite"));
  const std::string new_salt = text_member(body, "nouveau_sel_hex");
  const std::string new_pin_hash = text_member(body, "nouveau_pin_hash_hex");
  const std::string new_password_hash = text_member(body, "nouveau_mdp_hash_hex");
  // A label that is absent or not a string gets the default name; a longer one is cut to 80
  // characters before it is stored in the session.
  const auto label = body.find("device_label");
  const std::string device_label = label != body.end() && label->is_string()
                                       ? first_chars(label->get<std::string>(), 80)
                                       : std::string("Appareil collaborateur");

  // Failed sign-ins are counted per address and, for an existing account,
  // per account, whichever address they come from.
  const std::uint64_t now = core.now();
  // The longer of the two waits applies: 0 for the address and 3000 for the account gives a wait
  // of 3000.
  const std::uint64_t wait =
      std::max(core.sign_in_by_address.wait_ms(request.peer, now), core.sign_in_by_account.wait_ms(identifiant, now));
  if (wait > 0) return too_many_attempts(wait);

  std::optional<StateFileCopy> save;
  bool known_account = false;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return login_locked(core, identifiant, pin_hash, password_hash, code, new_salt, new_pin_hash, new_password_hash,
                        device_label, save, known_account);
  }();
  if (save) core.write_state_file(*save);
  if (response.status == 401 || response.status == 403) {
    core.sign_in_by_address.failed(request.peer, now);
    // Unknown identifiers are charged to the address only, so made-up names add no entries to the
    // per-account counter.
    if (known_account) core.sign_in_by_account.failed(identifiant, now);
  } else if (response.status == 200) {
    // Clears the account's count but leaves the address's, so signing in to one's own account does
    // not wipe out failures made on others from the same address.
    core.sign_in_by_account.succeeded(identifiant);
  }
  return response;
}

// Answered 200 whatever the token; the state file is written only when a
// session was really closed, so made-up tokens cost no disk write.
http::Response logout(const http::Request& request, TeamCore& core) {
  std::optional<StateFileCopy> save;
  {
    std::lock_guard guard(core.lock);
    if (revoke_token(core.state, request.bearer)) save = core.copy_for_state_file();
  }
  if (save) core.write_state_file(*save);
  return json_answer(200, Json{{"ok", true}});
}

// Copies the account, the revision and a view of the published data under the lock, then builds
// the answer from those copies. All three belong to the same moment, so the revision matches the
// tables sent.
http::Response snapshot(const http::Request& request, TeamCore& core) {
  Json account;
  std::uint64_t revision = 0;
  PublishedView published;
  {
    std::lock_guard guard(core.lock);
    auto checked = check_session(core.state, request.bearer, core.now());
    if (auto* error = std::get_if<ApiError>(&checked)) return error_answer(*error);
    account = std::get<AcceptedSession>(checked).account;
    revision = core.state.revision;
    published = published_view(core.state);
  }
  // The published part (megabytes for a large company) is held as shared
  // texts that never change: the answer is written straight from them,
  // without the lock and without a copy; each table's text was assembled
  // once, by the first answer that needed it.
  http::Response response;
  response.content_type = kJsonType;
  // The object is left open on purpose: the pieces in the tail supply the remaining members and
  // the closing brace. A member added here must keep the text valid JSON up to that join.
  response.body =
      "{\"compte\":" + dump(public_account(account)) + ",\"ok\":true,\"revision\":" + std::to_string(revision);
  // Fills response.keep as well, which holds the shared texts for as long as the tail points into
  // them.
  response.tail = published_pieces(std::move(published), response.keep);
  return response;
}

// Removes each marker for this record. The cached text is dropped only if a marker was really
// removed, so an ordinary edit does not force it to be rebuilt. Expects state.tombstones to be a
// JSON array.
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
};

// The end of every applied change: remembered, queued for the principal,
// revision raised, file copied for writing.
void record_change(TeamCore& core, Json entry, AfterChange& after) {
  TeamState& state = core.state;
  // The rank is set before the entry is dumped, so the journal line and the queued mutation carry
  // the same one. The counter moves on afterwards, giving each change its own rank.
  entry["rang"] = state.next_rank++;
  after.journal = JournalLine{state.identifiant_paquet, dump(entry)};
  state.mutations.push_back(std::move(entry));
  // Callers build their answer after this call, so the phone receives the revision that already
  // includes its change.
  state.revision += 1;
}

// Creates or replaces one whole record; members missing from the sent record are not merged in
// from the old one. Each refusal comes before the first write to state, so an error leaves table,
// tombstones and revision untouched. Runs under core.lock.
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
  // A base version is given only as a non-negative integer.
  const auto base_member = body.find("base_version");
  const auto given_base = base_member != body.end() ? non_negative_integer(*base_member) : std::nullopt;
  // Keeps the later addition of 1 within kMaxExactInteger; the stored version is checked the same
  // way further down.
  if (given_base && *given_base >= kMaxExactInteger) return error_answer({400, kVersionTooLarge});
  const bool has_base = given_base.has_value();
  const std::uint64_t base = given_base.value_or(0);
  const std::string now = platform::iso_utc_ms(core.now());

  auto existing_table = state.tables.find(table_name);
  if (existing_table != state.tables.end() && !existing_table->second->is_array()) {
    return error_answer({400, "Table « " + table_name + " » illisible sur l'appareil maître."});
  }
  // Stands in for a table that does not exist yet, so the search and copy below need no special
  // case. It is static because records is a reference and must not outlive it.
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
  if (found) {
    const Json& current_record = records[*found]->value;
    // A stored record without a usable version counts as version 1.
    const std::uint64_t current = non_negative_member(current_record, "version_enregistrement").value_or(1);
    // Refused only if the phone's base is older than what is stored. With 4 stored, base 3 gets
    // 409 along with the current record, while base 4 goes on. Without a base version, or with
    // force, the write is not compared at all.
    if (has_base && !force && base < current) {
      return json_answer(409, Json{{"ok", false},
                                   {"conflit", true},
                                   {"erreur", "Conflit de version : cette fiche a été modifiée ailleurs."},
                                   {"current", current_record},
                                   {"revision", state.revision}});
    }
    if (current >= kMaxExactInteger) return error_answer({400, kVersionTooLarge});
    // Taking the larger value keeps the version rising on both sides: stored 4 and base 4 give 5,
    // a forced base 3 also gives 5, and base 7 gives 8.
    version = std::max(base, current) + 1;
    // The creation date is carried over from the stored record, whatever the phone sent.
    created = text_member(current_record, "cree_le", now);
  }
  // These members are set by the host and overwrite any the phone supplied. This must come before
  // the record is wrapped below, because the published copy is const.
  record["version_enregistrement"] = version;
  record["op_uuid"] = op_uuid;
  record["cree_le"] = created;
  record["modifie_le"] = now;
  record["est_formation"] = false;
  // A new table sharing every other record: readers holding the old one keep
  // it whole.
  std::vector<RecordPtr> changed = records;
  auto stored = std::make_shared<const PublishedRecord>(record);
  if (found) {
    changed[*found] = std::move(stored);
  } else {
    changed.push_back(std::move(stored));
  }
  TablePtr& slot = state.tables[table_name];
  // The old table goes to the caller instead of being destroyed here, since freeing a large one
  // would lengthen the time under the lock.
  after.replaced = std::exchange(slot, PublishedTable::from_records(std::move(changed)));
  // A record written again is no longer deleted, so its old marker must not stay beside it.
  forget_tombstone(state, table_name, id);
  remember_applied(state, op_uuid);
  trim_applied(state);
  record_change(
      core,
      Json{{"op_uuid", op_uuid}, {"type", "upsert"}, {"table", table_name}, {"record", record}, {"utilisateur", actor}},
      after);
  return json_answer(200, Json{{"ok", true}, {"record", std::move(record)}, {"revision", state.revision}});
}

// Takes the record out of its table and leaves a tombstone. An id or table the host does not know
// still gets a tombstone, a new revision and a success answer. Runs under core.lock.
http::Response delete_record(const Json& body, TeamCore& core, const std::string& table_name,
                             const std::string& op_uuid, const std::string& actor, AfterChange& after) {
  TeamState& state = core.state;
  const std::string id = text_member(body, "id");
  if (id.empty()) return error_answer({400, "Identifiant à supprimer manquant."});
  auto table = state.tables.find(table_name);
  if (table != state.tables.end() && table->second->is_array()) {
    const auto& records = table->second->records();
    // Looked up first so that a delete that matches nothing keeps the current table instead of
    // replacing it with an identical one.
    if (std::any_of(records.begin(), records.end(), [&](const RecordPtr& record) { return record->id == id; })) {
      std::vector<RecordPtr> kept;
      kept.reserve(records.size());
      for (const auto& record : records) {
        if (record->id != id) kept.push_back(record);
      }
      after.replaced = std::exchange(table->second, PublishedTable::from_records(std::move(kept)));
    }
  }
  // Older markers go first, so deleting the same record twice leaves one tombstone, with the
  // latest date and author.
  forget_tombstone(state, table_name, id);
  state.tombstones.push_back(
      Json{{"table", table_name}, {"id", id}, {"deleted_at", platform::iso_utc_ms(core.now())}, {"deleted_by", actor}});
  // Needed even after forget_tombstone, which leaves the cached text in place when it finds no
  // older marker.
  state.tombstones_text.reset();
  remember_applied(state, op_uuid);
  record_change(
      core, Json{{"op_uuid", op_uuid}, {"type", "delete"}, {"table", table_name}, {"id", id}, {"utilisateur", actor}},
      after);
  return json_answer(200, Json{{"ok", true}, {"revision", state.revision}});
}

// The work of a change on the state, under the lock.
http::Response mutate_locked(const Json& body, const std::string& bearer, TeamCore& core, AfterChange& after) {
  TeamState& state = core.state;
  // Repeats the check made in check_head, because the session may have been closed while the body
  // was being received.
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

  // A missing role reads as "lecteur", so an account without one can change nothing.
  if (role == "lecteur") return error_answer({403, "Rôle Lecteur : accès strictement en lecture seule."});
  if (type == "delete" && role == "operateur") {
    return error_answer({403, "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire."});
  }
  if (table.empty() || op_uuid.empty()) {
    return error_answer({400, "Paramètres de mutation incomplets (table/op_uuid)."});
  }
  // A phone that lost the answer can resend the same op_uuid: it gets a success without a second
  // change or a new revision. Refused changes are not remembered, so one answered 409 can be sent
  // again under the same op_uuid, for example with force.
  if (already_applied(state, op_uuid)) {
    return json_answer(200, Json{{"ok", true}, {"idempotent", true}, {"revision", state.revision}});
  }
  if (type == "upsert") return upsert(body, core, table, op_uuid, force, actor, after);
  if (type == "delete") return delete_record(body, core, table, op_uuid, actor, after);
  return error_answer({400, "Type de mutation inconnu."});
}

http::Response mutate(const http::Request& request, TeamCore& core) {
  const Json body = body_object(request);
  // Declared before the lock is taken, so that what it holds is freed after
  // the lock is released.
  AfterChange after;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return mutate_locked(body, request.bearer, core, after);
  }();
  if (after.journal) core.append_change(*after.journal);
  return response;
}

// Paths whose last segment has no dot get the entry document, so page addresses handled in the
// browser survive a reload. "/equipe/membres" gives the entry document, while "/js/app.js" is
// looked up and gives 404 if absent.
http::Response static_file(const std::string& path) {
  if (path == "/" || path == "/rejoindre-equipe" || path.rfind("/rejoindre-equipe/", 0) == 0) {
    return entry_document();
  }
  const std::string last_segment = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (last_segment.find('.') == std::string::npos) return entry_document();
  auto asset = assets::lookup(path);
  if (!asset) return text_answer(404, "Not Found");
  http::Response response;
  response.content_type = std::move(asset->mime);
  // Written from the program's own bytes, never copied per request.
  response.tail = {asset->bytes};
  // Must travel with the response: the tail only points at the bytes, and asset itself ends with
  // this function.
  response.keep = std::move(asset->keep);
  return response;
}

}  // namespace

namespace {

// Inserts the marker before each closing head tag. Without one, the marker goes at the very front,
// so the result contains it in either case.
std::string with_marker(const std::string& document) {
  const std::string_view marker = kEntryMarker;
  std::string body;
  body.reserve(document.size() + marker.size());
  std::size_t from = 0;
  std::size_t at = document.find("</head>");
  if (at == std::string::npos) body.append(marker);
  while (at != std::string::npos) {
    body.append(document, from, at - from);
    body.append(marker);
    // The next copy starts at the tag itself, which was not copied yet. With the tag at 120,
    // characters 0 to 119 are copied, then the marker, then the rest from 120.
    from = at;
    at = document.find("</head>", at + 1);
  }
  body.append(document, from, std::string::npos);
  return body;
}

}  // namespace

http::Response entry_document() {
  // The entry document does not change while the process runs: it is marked
  // once, at the first request that finds it.
  static const std::optional<std::string> embedded = [] {
    auto asset = assets::lookup("index.html");
    return asset ? std::optional<std::string>(with_marker(http::utf8_with_replacement(asset->bytes))) : std::nullopt;
  }();
  http::Response response;
  if (embedded) {
    // Pointing into the static string needs no owner in keep, since it lives until the process
    // ends.
    response.tail = {*embedded};
  } else {
    auto asset = assets::lookup("index.html");
    if (!asset) return text_answer(404, "index.html introuvable");
    response.body = with_marker(http::utf8_with_replacement(asset->bytes));
  }
  response.content_type = "text/html; charset=utf-8";
  return response;
}

// Tests exact API paths first. A GET or HEAD that matches none goes on to static_file, and any
// other unmatched request gets 405.
http::Response route(const http::Request& request, TeamCore& core) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  if (method == "OPTIONS") return text_answer(204, "");
  if (method == "GET") {
    if (path == "/api/wifi/info") return info(core);
    if (path == "/api/wifi/salt") return salt(request, core);
    if (path == "/api/wifi/snapshot") return snapshot(request, core);
  } else if (method == "POST") {
    if (path == "/api/wifi/rejoindre") return join(request, core);
    if (path == "/api/wifi/login") return login(request, core);
    if (path == "/api/wifi/logout") return logout(request, core);
    if (path == "/api/wifi/mutate") return mutate(request, core);
  }
  if (method == "GET" || method == "HEAD") return static_file(path);
  return text_answer(405, "Method Not Allowed");
}

}  // namespace korvel::team

namespace korvel::team {

// Decides from the head whether to go on to the body. An empty decision.answer lets the request
// through; a filled one is the reply. The handlers repeat the checks made here, since state can
// change before they run.
http::HeadDecision check_head(const http::Request& request, TeamCore& core) {
  http::HeadDecision decision;
  const bool post = request.method == "POST";
  if (post && request.path == "/api/wifi/mutate") {
    // The token first: a stranger's body is never read.
    std::lock_guard guard(core.lock);
    auto checked = check_session(core.state, request.bearer, core.now());
    if (auto* error = std::get_if<ApiError>(&checked)) decision.answer = error_answer(*error);
    // Returns before the small limit is set, so changes keep the default max_body: a record may be
    // larger than a sign-in.
    return decision;
  }
  // Set as well as comparing the declared length, so the limit also reaches the code that reads
  // the body.
  decision.max_body = kSmallBodyLimit;
  if (request.content_length > kSmallBodyLimit) {
    decision.answer = error_answer({413, "Requête trop volumineuse."});
    return decision;
  }
  if (post && request.path == "/api/wifi/login") {
    // Only the address can be checked at this point, because the identifier is in the body; login
    // checks the account's count later.
    if (auto wait = core.sign_in_by_address.wait_ms(request.peer, core.now()))
      decision.answer = too_many_attempts(wait);
  } else if (post && request.path == "/api/wifi/rejoindre") {
    if (auto wait = core.invitation_by_address.wait_ms(request.peer, core.now())) {
      decision.answer = too_many_attempts(wait);
    }
  }
  return decision;
}

http::Service service(std::shared_ptr<TeamCore> core) {
  // Each function holds its own shared_ptr, so the core lives at least as long as the service that
  // refers to it.
  return http::Service{[core](const http::Request& request) { return check_head(request, *core); },
                       [core](const http::Request& request) { return route(request, *core); }};
}

}  // namespace korvel::team
