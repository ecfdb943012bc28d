#include "team_server/team_state.h"

#include <algorithm>

namespace korvel::team {

namespace {

bool same_id(const Json& record, std::string_view id) { return text_member(record, "id") == id; }

// Replaces the first record with the same id, or appends.
void put_record(Json& table, const Json& record) {
  const std::string id = text_member(record, "id");
  for (auto& existing : table) {
    if (same_id(existing, id)) {
      existing = record;
      return;
    }
  }
  table.push_back(record);
}

void remove_records(Json& table, std::string_view id) {
  auto& records = table.get_ref<Json::array_t&>();
  records.erase(std::remove_if(records.begin(), records.end(), [&](const Json& r) { return same_id(r, id); }),
                records.end());
}

// Idle time of a session: 0 when the last activity is in the future, the
// whole of `now` when it is not a time at all.
std::uint64_t idle_ms(const Json& session, std::uint64_t now) {
  auto last = non_negative_member(session, "derniere_activite_ms");
  if (!last) return now;
  return *last > now ? 0 : now - *last;
}

bool expires_after(const Json& session, std::uint64_t now) {
  if (!session.is_object()) return false;
  auto found = session.find("expire_le_ms");
  if (found == session.end() || !found->is_number_integer()) return false;
  auto value = non_negative_integer(*found);
  return value && *value > now;
}

}  // namespace

bool is_active(const Json& account) { return is_true(account, "actif"); }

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

std::optional<std::size_t> find_invitation(const TeamState& state, std::string_view code) {
  const std::string wanted = trim(code);
  for (std::size_t i = 0; i < state.invitations.size(); ++i) {
    if (text_member(state.invitations[i], "code") == wanted) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_invitation_account(const TeamState& state, const Json& invitation) {
  const std::string collaborateur = text_member(invitation, "collaborateur_id");
  const std::string identifiant = to_lower(text_member(invitation, "identifiant"));
  for (std::size_t i = 0; i < state.comptes.size(); ++i) {
    const Json& account = state.comptes[i];
    if (same_id(account, collaborateur) || to_lower(text_member(account, "identifiant")) == identifiant) return i;
  }
  return std::nullopt;
}

Json public_account(const Json& account) {
  Json copy = account;
  if (copy.is_object()) {
    copy.erase("sel_hex");
    copy.erase("pin_hash_hex");
    copy.erase("mot_de_passe_hash_hex");
  }
  return copy;
}

void set_invitation_status(TeamState& state, std::size_t index, const char* statut) {
  Json& invitation = state.invitations[index];
  if (!invitation.is_object()) return;
  invitation["statut"] = statut;
  state.invitations_changed = true;
}

Json open_session(TeamState& state, const Json& account, const std::string& device_label, const std::string& token,
                  std::uint64_t now) {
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
  state.sessions.push_back(session);
  return session;
}

std::variant<AcceptedSession, ApiError> check_session(TeamState& state, std::string_view token, std::uint64_t now) {
  if (token.empty()) return ApiError{401, "Jeton de session manquant."};
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < state.sessions.size(); ++i) {
    // Every stored token is compared in full, even after a match.
    if (same_secret(text_member(state.sessions[i], "token"), token) && !index) index = i;
  }
  if (!index) return ApiError{401, "Session inconnue ou expirée."};
  Json& session = state.sessions[*index];
  if (is_true(session, "revoquee")) return ApiError{401, "Session révoquée par le Propriétaire."};
  if (non_negative_member(session, "expire_le_ms").value_or(0) < now) {
    session["revoquee"] = true;
    return ApiError{401, "Session expirée (durée maximale de 24 heures atteinte)."};
  }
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
  session["derniere_activite_ms"] = now;
  return AcceptedSession{*index, state.comptes[*account]};
}

void revoke_token(TeamState& state, std::string_view token) {
  if (token.empty()) return;
  for (auto& session : state.sessions) {
    if (session.is_object() && same_secret(text_member(session, "token"), token)) session["revoquee"] = true;
  }
}

Json live_sessions(const TeamState& state, std::uint64_t now) {
  Json live = Json::array();
  for (const auto& session : state.sessions) {
    if (is_true(session, "revoquee") || !expires_after(session, now) || idle_ms(session, now) > kSessionIdleMs)
      continue;
    live.push_back(session);
  }
  return live;
}

void apply_snapshot(TeamState& state, Json snapshot) {
  if (snapshot.is_object()) {
    for (auto [name, field] : {std::pair{"app_nom", &state.app_nom}, std::pair{"app_version", &state.app_version},
                               std::pair{"identifiant_paquet", &state.identifiant_paquet}}) {
      auto found = snapshot.find(name);
      if (found != snapshot.end() && found->is_string()) *field = found->get<std::string>();
    }
    auto structure = snapshot.find("structure");
    if (structure != snapshot.end() && structure->is_object()) state.structure = std::move(*structure);

    auto comptes = snapshot.find("comptes");
    if (!state.comptes_changed && comptes != snapshot.end() && comptes->is_array()) {
      state.comptes = std::move(*comptes);
      for (auto& session : state.sessions) {
        if (!session.is_object()) continue;
        auto account = find_account_by_id(state, text_member(session, "compte_id"));
        if (!account || !is_active(state.comptes[*account])) session["revoquee"] = true;
      }
    }
    auto invitations = snapshot.find("invitations");
    if (!state.invitations_changed && invitations != snapshot.end() && invitations->is_array()) {
      state.invitations = std::move(*invitations);
    }

    auto tables = snapshot.find("tables");
    if (tables != snapshot.end() && tables->is_object()) {
      Json fresh = std::move(*tables);
      // Changes the principal has not taken yet stay visible to the phones.
      for (const auto& entry : state.mutations) {
        const std::string table_name = text_member(entry, "table");
        if (table_name.empty()) continue;
        Json& table = fresh[table_name];
        if (table.is_null()) table = Json::array();
        if (!table.is_array()) continue;
        const std::string type = text_member(entry, "type");
        if (type == "upsert" && entry.contains("record")) {
          put_record(table, entry["record"]);
        } else if (type == "delete") {
          remove_records(table, text_member(entry, "id"));
        }
      }
      state.tables = std::move(fresh);
    }
    auto tombstones = snapshot.find("tombstones");
    if (tombstones != snapshot.end() && tombstones->is_array()) state.tombstones = std::move(*tombstones);
  }
  state.published_text.reset();
  state.revision += 1;
}

Json pull(TeamState& state, std::uint64_t now) {
  Json result = Json::object();
  result["mutations"] = std::move(state.mutations);
  state.mutations = Json::array();
  result["comptes_maj"] = state.comptes_changed ? state.comptes : Json(nullptr);
  state.comptes_changed = false;
  result["invitations_maj"] = state.invitations_changed ? state.invitations : Json(nullptr);
  state.invitations_changed = false;
  result["sessions"] = live_sessions(state, now);
  result["revision"] = state.revision;
  return result;
}

bool already_applied(const TeamState& state, const std::string& op_uuid) {
  return state.applied_index.count(op_uuid) != 0;
}

void remember_applied(TeamState& state, const std::string& op_uuid) {
  state.applied_op_uuids.push_back(op_uuid);
  ++state.applied_index[op_uuid];
}

void trim_applied(TeamState& state) {
  while (state.applied_op_uuids.size() > kAppliedOpsKept) {
    auto found = state.applied_index.find(state.applied_op_uuids.front());
    if (found != state.applied_index.end() && --found->second == 0) state.applied_index.erase(found);
    state.applied_op_uuids.pop_front();
  }
}

std::shared_ptr<const std::string> published_text(TeamState& state) {
  if (!state.published_text) {
    std::string text = ",\"structure\":" + dump(state.structure);
    text += ",\"tables\":" + dump(state.tables);
    text += ",\"tombstones\":" + dump(state.tombstones);
    text += "}";
    state.published_text = std::make_shared<const std::string>(std::move(text));
  }
  return state.published_text;
}

}  // namespace korvel::team
