/*
 * Keeps what the team server knows in memory: accounts, invitations, sessions, accepted changes
 * and the published tables with their JSON texts. A snapshot from the principal is first prepared
 * without touching the state, then installed by swaps, and the changes the principal has not taken
 * yet are laid over it again. pull() hands those changes out and keeps them until their rank is
 * acknowledged. For a phone, published_view() gathers shared pointers to the current texts, and
 * the piece functions turn that view into the parts of an answer, plain or gzip, with an owner
 * that must outlive them. The TeamCore methods pass slow assembly, deflating and freeing to the
 * state writer's thread. The free functions that take a TeamState lock nothing themselves, so the
 * caller holds the state lock.
 */
#include "team_server/team_state.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/random.h"
#include "platform/secret.h"
#include "team_server/changes.h"

namespace korvel::team {

namespace {

bool same_id(const Json& record, std::string_view id) { return text_member(record, "id") == id; }

// A change not yet taken by the principal, laid over a published table: a
// record the principal already holds at that version or later stays as it is.
void lay_over(std::vector<RecordPtr>& records, RecordPtr record) {
  // A missing version counts as 0 on both sides. The test below is strict: a change at version 4
  // replaces a published 3 but leaves a published 4 alone, since the principal then holds it
  // already.
  const auto version = non_negative_member(record->value, "version_enregistrement").value_or(0);
  for (auto& existing : records) {
    if (existing->id != record->id) continue;
    if (non_negative_member(existing->value, "version_enregistrement").value_or(0) < version) {
      existing = std::move(record);
    }
    // Ids are taken as unique within a table, so the first match settles it, whether or not it was
    // replaced.
    return;
  }
  // An id the principal has not published yet goes at the end, which leaves the order of the
  // published records as it was.
  records.push_back(std::move(record));
}

// Only pointers leave this list. Another table or view that shares the record keeps it. An id that
// is not there changes nothing.
void remove_records(std::vector<RecordPtr>& records, std::string_view id) {
  records.erase(std::remove_if(records.begin(), records.end(), [&](const RecordPtr& r) { return r->id == id; }),
                records.end());
}

TextPtr text_of(const Json& value) { return std::make_shared<const PublishedText>(dump(value)); }

// Idle time of a session: 0 when the last activity is in the future, the
// whole of `now` when it is not a time at all.
std::uint64_t idle_ms(const Json& session, std::uint64_t now) {
  auto last = non_negative_member(session, "derniere_activite_ms");
  if (!last) return now;
  return *last > now ? 0 : now - *last;
}

// The comparison is strict: a session whose expiry is exactly `now` is already over here. A
// missing expiry, or one that is not an integer, counts as expired.
bool expires_after(const Json& session, std::uint64_t now) {
  if (!session.is_object()) return false;
  auto found = session.find("expire_le_ms");
  if (found == session.end() || !found->is_number_integer()) return false;
  auto value = non_negative_integer(*found);
  return value && *value > now;
}

}  // namespace

bool is_active(const Json& account) { return is_true(account, "actif"); }

// Case is ignored on both sides, and blanks around the typed name are dropped. The index returned
// is good only until the accounts are replaced by the next published list.
std::optional<std::size_t> find_account_by_identifiant(const TeamState& state, std::string_view identifiant) {
  const std::string wanted = to_lower(trim(identifiant));
  for (std::size_t i = 0; i < state.comptes.size(); ++i) {
    if (to_lower(text_member(state.comptes[i], "identifiant")) == wanted) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_account_by_id(const TeamState& state, std::string_view id) {
  for (std::size_t i = 0; i < state.comptes.size(); ++i) {
    if (same_id(state.comptes[i], id)) return i;
  }
  return std::nullopt;
}

// Blanks around the typed code are dropped, but case counts, unlike for account names.
std::optional<std::size_t> find_invitation(const TeamState& state, std::string_view code) {
  const std::string wanted = trim(code);
  for (std::size_t i = 0; i < state.invitations.size(); ++i) {
    if (text_member(state.invitations[i], "code") == wanted) return i;
  }
  return std::nullopt;
}

// Either link is enough, the account's id or its name without regard to case, and the first
// account in list order that matches one of them is returned.
std::optional<std::size_t> find_invitation_account(const TeamState& state, const Json& invitation) {
  const std::string collaborateur = text_member(invitation, "collaborateur_id");
  const std::string identifiant = to_lower(text_member(invitation, "identifiant"));
  for (std::size_t i = 0; i < state.comptes.size(); ++i) {
    const Json& account = state.comptes[i];
    if (same_id(account, collaborateur) || to_lower(text_member(account, "identifiant")) == identifiant) return i;
  }
  return std::nullopt;
}

// Works on a copy, so the stored account keeps the salt and hashes that sign-in needs while the
// phone gets none of them.
Json public_account(const Json& account) {
  Json copy = account;
  if (copy.is_object()) {
    copy.erase("sel_hex");
    copy.erase("pin_hash_hex");
    copy.erase("mot_de_passe_hash_hex");
  }
  return copy;
}

// The status is written twice: in the current list, and in invitation_uses so that
// merge_published_invitations() can lay it over the next published list, which may still carry the
// old one. Without a code there is nothing to find the invitation by later, and only the current
// list changes.
void set_invitation_status(TeamState& state, std::size_t index, const char* statut) {
  Json& invitation = state.invitations[index];
  if (!invitation.is_object()) return;
  invitation["statut"] = statut;
  const std::string code = text_member(invitation, "code");
  if (!code.empty()) state.invitation_uses[code] = statut;
}

// Changes the account in place and records the change for later published lists. With published
// salt A, a first access giving B and then another giving C leave one entry, from A to C; a
// published list that still carries A therefore gets C.
void record_first_access(TeamState& state, std::size_t index, const std::string& sel, const std::string& pin_hash,
                         const std::string& password_hash) {
  Json& account = state.comptes[index];
  const std::string id = text_member(account, "id");
  auto earlier = state.account_changes.find(id);
  // A second first access before the principal took the first one still
  // replaces the principal's salt.
  const std::string sel_avant =
      earlier != state.account_changes.end() ? earlier->second.sel_avant : text_member(account, "sel_hex");
  account["sel_hex"] = sel;
  account["pin_hash_hex"] = pin_hash;
  account["mot_de_passe_hash_hex"] = password_hash;
  account["premier_acces"] = false;
  // The entry is keyed by id because merge_published_accounts() finds the account that way. An
  // account without an id keeps its new credentials only until the next list replaces it.
  if (!id.empty()) state.account_changes[id] = AccountChange{sel_avant, sel, pin_hash, password_hash};
}

namespace {

// How far an invitation has gone. The server moves one only forward; the
// owner's cancellation is beyond anything the server does.
int invitation_step(const std::string& statut) {
  // "consommee" and "expiree" share a step, so neither replaces the other once published. An
  // unknown or missing status is 0, and any recorded step above that is laid over it.
  if (statut == "reservee") return 1;
  if (statut == "consommee" || statut == "expiree") return 2;
  if (statut == "annulee") return 3;
  return 0;
}

}  // namespace

// The new list replaces the old one whole, then each recorded first access is either laid over it
// or ended. It must run on every published list, or an account would fall back to its old
// credentials.
void merge_published_accounts(TeamState& state, Json published) {
  state.comptes = std::move(published);
  for (auto change = state.account_changes.begin(); change != state.account_changes.end();) {
    auto index = find_account_by_id(state, change->first);
    Json* account = index ? &state.comptes[*index] : nullptr;
    // Still the credentials the first access replaced: the principal has not
    // taken it yet. Anything else (taken, or new credentials from the owner)
    // ends it.
    if (!account || !account->is_object() || text_member(*account, "sel_hex") != change->second.sel_avant) {
      // erase() gives the next entry, so the loop must not advance again on this path.
      change = state.account_changes.erase(change);
      continue;
    }
    (*account)["sel_hex"] = change->second.sel_hex;
    (*account)["pin_hash_hex"] = change->second.pin_hash_hex;
    (*account)["mot_de_passe_hash_hex"] = change->second.mot_de_passe_hash_hex;
    (*account)["premier_acces"] = false;
    ++change;
  }
}

void merge_published_invitations(TeamState& state, Json published) {
  state.invitations = std::move(published);
  for (auto use = state.invitation_uses.begin(); use != state.invitation_uses.end();) {
    auto index = find_invitation(state, use->first);
    Json* invitation = index ? &state.invitations[*index] : nullptr;
    // An equal step ends the record too: once the published list says "reservee", a recorded
    // "reservee" has been taken. A recorded "consommee" (2) over a published "reservee" (1) is
    // still laid on, and a published "annulee" (3) ends it.
    if (!invitation || !invitation->is_object() ||
        invitation_step(text_member(*invitation, "statut")) >= invitation_step(use->second)) {
      use = state.invitation_uses.erase(use);
      continue;
    }
    (*invitation)["statut"] = use->second;
    ++use;
  }
}

// No changes gives null, not an empty list. load_changes() accepts only an array, so a null in the
// state file reads back as no changes.
Json account_changes_json(const std::map<std::string, AccountChange>& changes) {
  if (changes.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& [id, change] : changes) {
    list.push_back(Json{{"id", id},
                        {"sel_avant", change.sel_avant},
                        {"sel_hex", change.sel_hex},
                        {"pin_hash_hex", change.pin_hash_hex},
                        {"mot_de_passe_hash_hex", change.mot_de_passe_hash_hex},
                        {"premier_acces", false}});
  }
  return list;
}

Json invitation_uses_json(const std::map<std::string, std::string>& uses) {
  if (uses.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& [code, statut] : uses) list.push_back(Json{{"code", code}, {"statut", statut}});
  return list;
}

namespace {

// A session idle for exactly kSessionIdleMs still counts as live, the same limit check_session()
// uses.
bool is_live(const Json& session, std::uint64_t now) {
  return session.is_object() && !is_true(session, "revoquee") && expires_after(session, now) &&
         idle_ms(session, now) <= kSessionIdleMs;
}

// Ends the oldest live sessions of `account_id` until one more fits.
void make_room_for_session(TeamState& state, const std::string& account_id, std::uint64_t now) {
  // These pointers lead into state.sessions, so no session may be added or removed before the
  // function ends.
  std::vector<Json*> live;
  for (auto& session : state.sessions) {
    if (is_live(session, now) && text_member(session, "compte_id") == account_id) live.push_back(&session);
  }
  if (live.size() < kLiveSessionsPerAccount) return;
  // A session with no creation time sorts as 0 and is ended first. Equal times keep their stored
  // order.
  std::stable_sort(live.begin(), live.end(), [](const Json* a, const Json* b) {
    return non_negative_member(*a, "cree_le_ms").value_or(0) < non_negative_member(*b, "cree_le_ms").value_or(0);
  });
  // Leaves one place below the limit. With a limit of 3 and 4 live sessions, i = 0 and i = 1 pass
  // (1 + 3 <= 4) and i = 2 does not: two are ended, two stay, and the new one makes three. They
  // are marked, not removed, so that check_session() can tell the phone why it was closed.
  for (std::size_t i = 0; i + kLiveSessionsPerAccount <= live.size(); ++i) {
    (*live[i])["revoquee"] = true;
    (*live[i])["remplacee"] = true;
  }
}

}  // namespace

Json open_session(TeamState& state, const Json& account, const std::string& device_label, const std::string& token,
                  std::uint64_t now, const std::string& device_id) {
  // Room is made before the new session is added, so the new one can never be among those ended.
  make_room_for_session(state, text_member(account, "id"), now);
  Json session = {
      {"token", token},
      {"compte_id", text_member(account, "id")},
      {"identifiant", text_member(account, "identifiant")},
      {"nom_complet", text_member(account, "nom_complet")},
      {"role", text_member(account, "role", "operateur")},
      {"device_label", device_label},
      {"cree_le_ms", now},
      {"derniere_activite_ms", now},
      {"expire_le_ms", now + kSessionLifetimeMs},
      {"revoquee", false},
  };
  // revoke_token() uses this to close the other sessions of the same device. Without it, revoking
  // reaches only the token itself.
  if (!device_id.empty()) session["appareil_id"] = device_id;
  // The stored session is a copy: the one returned does not follow later activity or revocation.
  state.sessions.push_back(session);
  return session;
}

// A check can change the state: it marks an expired or idle session revoked, and renews the
// activity time of an accepted one. The order of the tests decides which reason the phone hears.
std::variant<AcceptedSession, ApiError> check_session(TeamState& state, std::string_view token, std::uint64_t now) {
  if (token.empty()) return ApiError{401, "Jeton de session manquant."};
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < state.sessions.size(); ++i) {
    // Every stored token is compared in full, even after a match.
    if (platform::same_secret(text_member(state.sessions[i], "token"), token) && !index) index = i;
  }
  if (!index) return ApiError{401, "Session inconnue ou expirée."};
  Json& session = state.sessions[*index];
  // Must come before the test of "revoquee": a replaced session carries both marks, and the phone
  // would otherwise be told that the owner revoked it.
  if (is_true(session, "remplacee")) {
    return ApiError{401, "Session fermée : ce compte s'est connecté sur un autre appareil (3 sessions au plus)."};
  }
  if (is_true(session, "revoquee")) return ApiError{401, "Session révoquée par le Propriétaire."};
  // The lifetime is fixed when the session opens, and activity does not extend it. A session with
  // no readable expiry counts as 0 and is refused.
  if (non_negative_member(session, "expire_le_ms").value_or(0) < now) {
    session["revoquee"] = true;
    return ApiError{401, "Session expirée (durée maximale de 24 heures atteinte)."};
  }
  // Measured against the previous request, so the activity time may be renewed only after this
  // test.
  if (idle_ms(session, now) > kSessionIdleMs) {
    session["revoquee"] = true;
    return ApiError{401, "Session expirée après 5 minutes d'inactivité."};
  }
  auto account = find_account_by_id(state, text_member(session, "compte_id"));
  if (!account) return ApiError{401, "Compte collaborateur introuvable."};
  if (!is_active(state.comptes[*account])) {
    session["revoquee"] = true;
    return ApiError{401, "Ce compte a été révoqué par le Propriétaire."};
  }
  // Reached only when every test has passed: a refused request does not keep a session alive.
  session["derniere_activite_ms"] = now;
  // The index is a place in state.sessions and holds only until sessions are removed or replaced,
  // as drop_dead_sessions() does.
  return AcceptedSession{*index, state.comptes[*account]};
}

// Age counts from the last activity, not from the expiry. Revoked sessions stay until then too, so
// a phone that comes back late still hears the reason rather than that its session is unknown.
// state.sessions must be an array here, or get_ref() throws.
void drop_dead_sessions(TeamState& state, std::uint64_t now) {
  auto& sessions = state.sessions.get_ref<Json::array_t&>();
  std::erase_if(sessions, [now](const Json& session) {
    const std::uint64_t last = non_negative_member(session, "derniere_activite_ms").value_or(0);
    return !session.is_object() || last + kSessionForgetMs < now;
  });
}

// Takes two passes: the first finds which account and device the token belongs to, the second
// revokes the token and each session of that same account on that same device.
bool revoke_token(TeamState& state, std::string_view token) {
  if (token.empty()) return false;
  std::optional<std::pair<std::string, std::string>> device;  // account, device
  for (const auto& session : state.sessions) {
    if (session.is_object() && platform::same_secret(text_member(session, "token"), token)) {
      const std::string id = text_member(session, "appareil_id");
      if (!id.empty()) device.emplace(text_member(session, "compte_id"), id);
    }
  }
  bool revoked = false;
  for (auto& session : state.sessions) {
    if (!session.is_object()) continue;
    const bool same_device = device && text_member(session, "compte_id") == device->first &&
                             text_member(session, "appareil_id") == device->second;
    if (same_device || platform::same_secret(text_member(session, "token"), token)) {
      // Read before the mark is set on the next line. The result is true only if at least one
      // session was still open, so revoking the same token again gives false.
      revoked = revoked || !is_true(session, "revoquee");
      session["revoquee"] = true;
    }
  }
  return revoked;
}

// Leaves out revoked, expired and idle sessions without marking them: the state is const here, and
// the marking is done by check_session().
Json live_sessions(const TeamState& state, std::uint64_t now) {
  Json live = Json::array();
  for (const auto& session : state.sessions) {
    if (is_true(session, "revoquee") || !expires_after(session, now) || idle_ms(session, now) > kSessionIdleMs)
      continue;
    live.push_back(session);
  }
  return live;
}

// `value_in` is empty once moved from, so the id and the text are read from the member `value`,
// which must stay declared before them because members are initialised in declaration order. The
// text is made once per record and shared by each table that holds the record.
PublishedRecord::PublishedRecord(Json value_in)
    : value(std::move(value_in)),
      id(text_member(value, "id")),
      text(std::make_shared<const std::string>(dump(value))) {}

std::shared_ptr<PublishedTable> PublishedTable::from_json(Json value) {
  auto table = std::make_shared<PublishedTable>();
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    table->records_.reserve(items.size());
    for (auto& item : items) table->records_.push_back(std::make_shared<const PublishedRecord>(std::move(item)));
  } else {
    // A value that is not a list is kept whole, so that to_json() and the assembled text give it
    // back unchanged.
    table->is_array_ = false;
    table->other_ = std::move(value);
  }
  return table;
}

// The records are shared, not copied, and the text is not built here. Until someone asks for it,
// published_pieces() writes the table from its records' own texts.
std::shared_ptr<PublishedTable> PublishedTable::from_records(std::vector<RecordPtr> records) {
  auto table = std::make_shared<PublishedTable>();
  table->records_ = std::move(records);
  return table;
}

Json PublishedTable::to_json() const {
  if (!is_array_) return other_;
  Json array = Json::array();
  for (const auto& record : records_) array.push_back(record->value);
  return array;
}

const TextPtr& PublishedTable::assembled() const {
  // The first caller builds the text while the others wait for it. If building throws, the next
  // caller tries again. After that text_ does not change, so the reference returned stays good as
  // long as the table lives.
  std::call_once(text_once_, [this] {
    std::string text;
    if (!is_array_) {
      text = dump(other_);
    } else {
      // Two brackets and one comma per record, one more than needed. Records of 10, 20 and 30
      // bytes reserve 65 and write 64, so the text grows without being moved.
      std::size_t size = 2 + records_.size();
      for (const auto& record : records_) size += record->text->size();
      text.reserve(size);
      text += '[';
      for (std::size_t i = 0; i < records_.size(); ++i) {
        if (i > 0) text += ',';
        text += *records_[i]->text;
      }
      text += ']';
    }
    text_ = std::make_shared<const PublishedText>(std::move(text));
    // Set after text_, with release order: a thread that sees the flag through an acquire load
    // also sees the finished text.
    text_ready_.store(true, std::memory_order_release);
  });
  return text_;
}

std::uint64_t random_run() {
  const std::string bytes = platform::random_bytes(sizeof(std::uint64_t));
  std::uint64_t run = 0;
  // Copies exactly eight bytes, so random_bytes() must return at least that many.
  std::memcpy(&run, bytes.data(), sizeof run);
  return run;
}

// Does the slow part, parsing into records and building texts, without the state, so no lock is
// needed. A member that is missing or of the wrong type stays unset, and install_snapshot() then
// keeps what the state had.
PreparedSnapshot prepare_snapshot(Json snapshot) {
  PreparedSnapshot prepared;
  if (!snapshot.is_object()) return prepared;
  for (auto [name, field] : {std::pair{"app_nom", &prepared.app_nom}, std::pair{"app_version", &prepared.app_version},
                             std::pair{"identifiant_paquet", &prepared.identifiant_paquet}}) {
    auto found = snapshot.find(name);
    if (found != snapshot.end() && found->is_string()) *field = found->get<std::string>();
  }
  auto structure = snapshot.find("structure");
  if (structure != snapshot.end() && structure->is_object()) {
    // The text is made before the structure is moved away on the next line; the other order would
    // serialise an emptied value.
    prepared.structure_text = text_of(*structure);
    prepared.structure = std::move(*structure);
  }
  auto comptes = snapshot.find("comptes");
  if (comptes != snapshot.end() && comptes->is_array()) prepared.comptes = std::move(*comptes);
  auto invitations = snapshot.find("invitations");
  if (invitations != snapshot.end() && invitations->is_array()) prepared.invitations = std::move(*invitations);
  auto tables = snapshot.find("tables");
  // An empty object still counts as published and replaces the tables with none, whereas a missing
  // "tables" leaves them as they are.
  if (tables != snapshot.end() && tables->is_object()) {
    Tables fresh;
    for (auto& [name, value] : tables->items()) {
      // Each table's text is assembled here, on the host's thread, not by
      // the first answer that needs it.
      auto table = PublishedTable::from_json(std::move(value));
      table->text();
      fresh.emplace(name, std::move(table));
    }
    prepared.tables = std::move(fresh);
  }
  auto tombstones = snapshot.find("tombstones");
  if (tombstones != snapshot.end() && tombstones->is_array()) {
    prepared.tombstones_text = text_of(*tombstones);
    prepared.tombstones = std::move(*tombstones);
  }
  return prepared;
}

// Swapping puts the old data into `prepared`, so the caller decides where it is freed, for example
// after the lock is released. `prepared` must not be installed twice.
void install_snapshot(TeamState& state, PreparedSnapshot& prepared) {
  if (prepared.app_nom) std::swap(state.app_nom, *prepared.app_nom);
  if (prepared.app_version) std::swap(state.app_version, *prepared.app_version);
  if (prepared.identifiant_paquet) std::swap(state.identifiant_paquet, *prepared.identifiant_paquet);
  if (prepared.structure) {
    // Compares texts so that publishing the same structure again does not count as a change. The
    // number noted is the revision this call ends with: from 41, it notes 42, and the last line
    // makes the revision 42.
    if (!state.structure_text || state.structure_text->text() != prepared.structure_text->text()) {
      state.changes.structure_revision = state.revision + 1;
    }
    std::swap(state.structure, *prepared.structure);
    std::swap(state.structure_text, prepared.structure_text);
    // Made from the old structure. published_view() builds it again when an account needs it.
    state.structure_text_without_images = nullptr;
  }
  if (prepared.comptes) {
    // Moved out first because the merge assigns over state.comptes, which would otherwise free the
    // old list right there.
    Json replaced = std::move(state.comptes);
    merge_published_accounts(state, std::move(*prepared.comptes));
    prepared.comptes = std::move(replaced);
    // Sessions of an account that is gone or no longer active end with the list that says so,
    // without waiting for their next request.
    for (auto& session : state.sessions) {
      if (!session.is_object()) continue;
      auto account = find_account_by_id(state, text_member(session, "compte_id"));
      if (!account || !is_active(state.comptes[*account])) session["revoquee"] = true;
    }
  }
  if (prepared.invitations) {
    Json replaced = std::move(state.invitations);
    merge_published_invitations(state, std::move(*prepared.invitations));
    prepared.invitations = std::move(replaced);
  }

  if (prepared.tables) {
    Tables& fresh = *prepared.tables;
    // Changes the principal has not kept yet (handed out or not) stay
    // visible to the phones. The fresh tables are not shared yet: the first
    // change of a table gives it a new list of records, which the next
    // changes extend.
    std::map<std::string, std::vector<RecordPtr>> changed;
    std::vector<const Json*> pending;
    // Changes already handed out come first because they are older. If an upsert was delivered and
    // its delete is still waiting, the record must end up gone; the other order would bring it
    // back. The pointers hold because neither list changes during the loop.
    for (const auto& entry : state.delivered) pending.push_back(&entry);
    for (const auto& entry : state.mutations) pending.push_back(&entry);
    for (const Json* pointer : pending) {
      const Json& entry = *pointer;
      const std::string table_name = text_member(entry, "table");
      if (table_name.empty()) continue;
      auto records = changed.find(table_name);
      if (records == changed.end()) {
        auto existing = fresh.find(table_name);
        // A table published as something other than a list has no records to lay a change over and
        // stays as it is. A null or missing table starts as an empty list.
        if (existing != fresh.end() && !existing->second->is_array() && !existing->second->is_null()) continue;
        std::vector<RecordPtr> start;
        if (existing != fresh.end()) start = existing->second->records();
        records = changed.emplace(table_name, std::move(start)).first;
      }
      const std::string type = text_member(entry, "type");
      if (type == "upsert" && entry.contains("record")) {
        lay_over(records->second, std::make_shared<const PublishedRecord>(entry["record"]));
      } else if (type == "delete") {
        remove_records(records->second, text_member(entry, "id"));
      }
    }
    // Each changed table replaces the one prepared earlier and has no assembled text yet, though
    // its unchanged records keep theirs.
    for (auto& [name, records] : changed) fresh[name] = PublishedTable::from_records(std::move(records));
    // Needs the outgoing tables and the incoming ones side by side, so it comes before the swap.
    // It gets the same future revision as the structure above.
    note_tables_replaced(state.changes, state.tables, fresh, state.revision + 1);
    std::swap(state.tables, fresh);
  }
  if (prepared.tombstones) {
    std::swap(state.tombstones, *prepared.tombstones);
    std::swap(state.tombstones_text, prepared.tombstones_text);
  }
  // Goes up once per installed snapshot, even when nothing in it was usable. The `+ 1` used
  // earlier in this function relies on this being the only step.
  state.revision += 1;
}

// The old data is freed here, on the calling thread, when `prepared` goes out of scope.
void apply_snapshot(TeamState& state, Json snapshot) {
  PreparedSnapshot prepared = prepare_snapshot(std::move(snapshot));
  install_snapshot(state, prepared);
}

// With an acknowledged rank, what lies above it is handed out again, followed by the waiting
// changes. With ranks 5, 6 and 7 delivered, 8 waiting and 6 acknowledged, the answer and the new
// delivered list are both 7 and 8. Without a rank, only the waiting changes are returned and none
// are kept for another try.
Json pull(TeamState& state, std::uint64_t now, std::optional<std::uint64_t> acknowledged) {
  Json result = Json::object();
  Json taken = Json::array();
  if (acknowledged) {
    for (auto& entry : state.delivered) {
      auto rank = entry.find("rang");
      // A change without a usable rank cannot be acknowledged, so it is offered again.
      if (rank == entry.end() || !rank->is_number_unsigned() || rank->get<std::uint64_t>() > *acknowledged) {
        taken.push_back(std::move(entry));
      }
    }
  }
  for (auto& entry : state.mutations) taken.push_back(std::move(entry));
  // The entries were moved out and are now nulls, so the list is replaced rather than left.
  state.mutations = Json::array();
  // Copied here before `taken` is moved into the result on the next line.
  state.delivered = acknowledged ? taken : Json::array();
  result["mutations"] = std::move(taken);
  // Offered at every pull until the principal's published lists carry them.
  result["comptes_maj"] = account_changes_json(state.account_changes);
  result["invitations_maj"] = invitation_uses_json(state.invitation_uses);
  result["sessions"] = live_sessions(state, now);
  result["revision"] = state.revision;
  return result;
}

bool already_applied(const TeamState& state, const std::string& op_uuid) {
  return state.applied_index.count(op_uuid) != 0;
}

// Counts each id because it may be queued more than once. It does not shorten the queue: that is
// left to trim_applied(), which load_journal() calls once after its loop.
void remember_applied(TeamState& state, const std::string& op_uuid) {
  state.applied_op_uuids.push_back(op_uuid);
  ++state.applied_index[op_uuid];
}

void trim_applied(TeamState& state) {
  while (state.applied_op_uuids.size() > kAppliedOpsKept) {
    auto found = state.applied_index.find(state.applied_op_uuids.front());
    // The id is forgotten only when its last copy leaves. If it is queued twice, dropping the
    // older copy takes the count from 2 to 1 and already_applied() still says yes.
    if (found != state.applied_index.end() && --found->second == 0) state.applied_index.erase(found);
    state.applied_op_uuids.pop_front();
  }
}

// Stands in for an account that makes documents, so this view has the structure with its images.
PublishedView published_view(TeamState& state) { return published_view(state, Json{{"role", "proprietaire"}}); }

bool makes_documents(const Json& account) {
  const std::string role = text_member(account, "role");
  return role == "proprietaire" || role == "gestionnaire" || role == "operateur";
}

// Roles that do not make documents get a copy without the signature and stamp images; the
// structure passed in is not changed.
Json structure_for(const Json& structure, const Json& account) {
  if (makes_documents(account) || !structure.is_object()) return structure;
  Json without = structure;
  without.erase("signatureDataUrl");
  without.erase("cachetDataUrl");
  return without;
}

// Copies pointers, not texts, so it is quick enough to run under the lock, and the view stays as
// it was when the state moves on. It may fill the cached texts, so it needs the lock as a writer
// does.
PublishedView published_view(TeamState& state, const Json& account) {
  if (!state.structure_text) state.structure_text = text_of(state.structure);
  if (!state.tombstones_text) state.tombstones_text = text_of(state.tombstones);
  if (makes_documents(account)) return PublishedView{state.structure_text, state.tables, state.tombstones_text};
  // One cached text serves each account that makes no documents, because structure_for() looks at
  // nothing else about the account.
  if (!state.structure_text_without_images) {
    state.structure_text_without_images = text_of(structure_for(state.structure, account));
  }
  return PublishedView{state.structure_text_without_images, state.tables, state.tombstones_text};
}

// Must be true before published_gzip_pieces() is called, which throws when a deflated form is
// missing. snapshot_answer() holds the answer back until complete_published() has made it so.
bool gzip_ready(const PublishedView& view) {
  if (!view.structure_text->has_deflated() || !view.tombstones_text->has_deflated()) return false;
  return std::all_of(view.tables.begin(), view.tables.end(),
                     [](const auto& entry) { return entry.second->has_deflated(); });
}

namespace {

// A table's text, then the deflated form of a table or text, unless made.
void complete_piece(const PublishedTable& table, const std::function<void()>& before_deflate) {
  table.text();
  // A piece already deflated skips the hook as well, so completing the same view again costs
  // almost nothing.
  if (table.has_deflated()) return;
  if (before_deflate) before_deflate();
  table.deflated();
}

void complete_piece(const PublishedText& text, const std::function<void()>& before_deflate) {
  if (text.has_deflated()) return;
  if (before_deflate) before_deflate();
  text.deflated();
}

}  // namespace

// Texts and tables are shared, so completing one view completes them for the state and for other
// views that hold them. A view without its structure or tombstones is accepted.
void TeamCore::complete_published(const PublishedView& view) {
  if (view.structure_text) complete_piece(*view.structure_text, before_deflate);
  for (const auto& entry : view.tables) complete_piece(*entry.second, before_deflate);
  if (view.tombstones_text) complete_piece(*view.tombstones_text, before_deflate);
}

void TeamCore::assemble_in_background(const Tables& tables) {
  // One task per table: what answers wait for (a state copy, a journal line)
  // never queues behind more than one of them.
  for (const auto& entry : tables) {
    if (entry.second->has_text()) continue;
    // The task holds the table weakly: one replaced before its turn is not kept alive or assembled
    // for nothing. lock() then keeps it while its text is built.
    writer.post_background([weak = std::weak_ptr(entry.second)] {
      if (auto held = weak.lock()) held->text();
    });
  }
}

void TeamCore::release_off_io(std::shared_ptr<const void> held) {
  if (!held) return;
  try {
    // In order with the writer's other tasks, not as background work: a
    // storm of changes keeping the writer busy must not leave replaced
    // tables piling up. Most of these only lower a count.
    writer.post([held = std::move(held)]() mutable { held.reset(); });
  } catch (...) {
    // Not even a task: let go of it here.
  }
}

// Returns a pointer to the same object whose deleter holds the real one. When the last copy goes,
// the deleter passes the real one to the writer instead of freeing it there. The deleter keeps
// `this`, so the TeamCore must outlive every answer that holds such a pointer.
std::shared_ptr<const void> TeamCore::kept_off_io(std::shared_ptr<const void> keep) {
  if (!keep) return keep;
  // Read before `keep` is moved into the deleter, since the order in which the arguments below are
  // evaluated is not fixed.
  const void* pointer = keep.get();
  return std::shared_ptr<const void>(
      pointer, [this, keep = std::move(keep)](const void*) mutable { release_off_io(std::move(keep)); });
}

std::shared_ptr<const PublishedView> TeamCore::viewed_off_io(PublishedView view) {
  return std::shared_ptr<const PublishedView>(new PublishedView(std::move(view)), [this](const PublishedView* last) {
    // Takes the view over at once, so it is freed on both paths below, and also if something
    // throws.
    std::unique_ptr<const PublishedView> held(last);
    {
      // The deleter takes the state lock itself, so the last holder lets go of the view outside
      // that lock, as snapshot_answer() does.
      std::lock_guard guard(lock);
      // Compares pointers, not contents: the same table names with the very same table objects. A
      // table rebuilt with equal records counts as replaced.
      if (state.tables == held->tables &&
          (state.structure_text == held->structure_text ||
           state.structure_text_without_images == held->structure_text) &&
          state.tombstones_text == held->tombstones_text) {
        // Let go while the lock is still held. The state then surely keeps its own pointers and
        // only counts go down; after unlocking, it could replace them in between and leave this
        // thread to free the tables.
        held.reset();
        return;
      }
    }
    release_off_io(std::shared_ptr<const PublishedView>(std::move(held)));
  });
}

namespace {

// What the pieces of a published answer point into, and nothing else.
struct PublishedHold {
  std::vector<std::shared_ptr<const void>> texts;
  std::vector<std::string> names;  // `"name":`, with a comma before all but the first
};

// `"name":` of each table, with a comma before all but the first.
std::vector<std::string> member_names(const Tables& tables) {
  std::vector<std::string> names;
  names.reserve(tables.size());
  // dump() quotes and escapes the name. Tables a and b give `"a":` and then `,"b":`.
  for (const auto& entry : tables) names.push_back((names.empty() ? "" : ",") + dump(Json(entry.first)) + ":");
  return names;
}

}  // namespace

// Continues the object that the caller's head opened and closes it with the last piece. The pieces
// are views that own nothing, so `owner` must live until they are written. The view must have its
// structure and tombstones texts.
std::vector<std::string_view> published_pieces(const PublishedView& view, std::shared_ptr<const void>& owner) {
  auto hold = std::make_shared<PublishedHold>();
  // Complete before the first piece is taken: adding names later could move the strings that the
  // pieces point into.
  hold->names = member_names(view.tables);
  // Keeps one text and gives the piece that writes it.
  const auto keep = [&hold](const SharedText& text) -> std::string_view {
    // The list may grow and move its pointers, but the texts stay where they are, so earlier
    // pieces remain good.
    hold->texts.push_back(text);
    return *text;
  };
  std::vector<std::string_view> pieces;
  // Six fixed pieces plus a name and a text per table. A table written record by record takes more
  // and the list grows: three records make a name, two brackets, three texts and two commas, eight
  // in all.
  pieces.reserve(2 * hold->names.size() + 6);
  pieces.push_back(",\"structure\":");
  pieces.push_back(keep(view.structure_text->shared_text()));
  pieces.push_back(",\"tables\":{");
  std::size_t index = 0;
  for (const auto& entry : view.tables) {
    pieces.push_back(hold->names[index++]);
    const PublishedTable& table = *entry.second;
    // A value that is not a list has no records to write one by one, so its text is assembled here
    // even if it was not ready.
    if (table.has_text() || !table.is_array()) {
      pieces.push_back(keep(table.assembled()->shared_text()));
      continue;
    }
    // Not assembled yet (a change just made it): written from the records'
    // own texts, one piece each, with nothing built here.
    const auto& records = table.records();
    hold->texts.reserve(hold->texts.size() + records.size() + 1);
    pieces.push_back("[");
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i > 0) pieces.push_back(",");
      pieces.push_back(keep(records[i]->text));
    }
    pieces.push_back("]");
  }
  pieces.push_back("},\"tombstones\":");
  pieces.push_back(keep(view.tombstones_text->shared_text()));
  pieces.push_back("}");
  // Set last: if something above throws, the caller's owner is left as it was.
  owner = std::move(hold);
  return pieces;
}

namespace {

struct PublishedGzipHold {
  std::vector<std::shared_ptr<const http::DeflatedText>> deflated;
  http::GzipWriter writer;
};

}  // namespace

// Unlike the plain answer, the head is passed in, because it must be part of the same gzip stream
// as the rest; snapshot_answer() leaves the body empty. The order of the writes is the order of
// the JSON.
std::vector<std::string_view> published_gzip_pieces(std::string_view head, const PublishedView& view,
                                                    std::shared_ptr<const void>& owner) {
  auto hold = std::make_shared<PublishedGzipHold>();
  http::GzipWriter& gzip = hold->writer;
  // Keeps one deflated form and writes it.
  const auto write = [&hold, &gzip](std::shared_ptr<const http::DeflatedText> deflated) {
    if (!deflated) throw std::logic_error("texte compressé manquant");
    gzip.deflated(*deflated);
    hold->deflated.push_back(std::move(deflated));
  };
  hold->deflated.reserve(view.tables.size() + 2);
  gzip.plain(head);
  gzip.plain(",\"structure\":");
  write(view.structure_text->shared_deflated());
  gzip.plain(",\"tables\":{");
  const std::vector<std::string> names = member_names(view.tables);
  std::size_t index = 0;
  for (const auto& entry : view.tables) {
    gzip.plain(names[index++]);
    // Asking for the text of an unassembled table would build it on this thread, so null is passed
    // instead and `write` throws.
    write(entry.second->has_text() ? entry.second->assembled()->shared_deflated() : nullptr);
  }
  gzip.plain("},\"tombstones\":");
  write(view.tombstones_text->shared_deflated());
  gzip.plain("}");
  // Ends the stream, so it comes after the last piece. The views it gives are good while `owner`
  // holds the writer and the deflated texts.
  std::vector<std::string_view> pieces = gzip.finish();
  owner = std::move(hold);
  return pieces;
}

// Builds the same three members as the pieces, from copies of the parsed values rather than the
// shared texts, and with the structure's images.
Json published_json(const TeamState& state) {
  Json tables = Json::object();
  for (const auto& [name, table] : state.tables) tables[name] = table->to_json();
  return Json{{"structure", state.structure}, {"tables", std::move(tables)}, {"tombstones", state.tombstones}};
}

}  // namespace korvel::team
