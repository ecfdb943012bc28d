#include <algorithm>
#include <optional>
#include <utility>

#include "platform/secret.h"
#include "team_server/answers.h"
#include "team_server/handlers.h"

// The endpoints a phone uses before and around its session: the principal's
// name, an account's salt, joining with an invitation, signing in and out.
namespace korvel::team {

namespace {

// What a phone may know of an account before signing in.
Json credentials_hint(const Json& account) {
  // The password hash stays on the server: the phone learns only whether one exists, and so
  // whether login will require a password. The salt is sent because login takes hashes, not the
  // PIN or password themselves.
  return Json{{"sel_hex", text_member(account, "sel_hex")},
              {"a_mot_de_passe", !text_member(account, "mot_de_passe_hash_hex").empty()},
              {"premier_acces", is_true(account, "premier_acces")}};
}

}  // namespace

// Needs no session. The lock is held while the answer is built, since its fields are read straight
// from the shared state.
http::Response info(TeamCore& core) {
  std::lock_guard guard(core.lock);
  const TeamState& state = core.state;
  return json_answer(200, Json{{"mode_principal", true},
                               {"app_nom", state.app_nom},
                               {"app_version", state.app_version},
                               {"structure_nom", text_member(state.structure, "nomOrganisme", "Mon Entreprise")},
                               {"revision", state.revision}});
}

namespace {

http::Response salt_locked(const std::string& identifiant, TeamCore& core) {
  auto index = find_account_by_identifiant(core.state, identifiant);
  if (!index) return error_answer({404, "Identifiant collaborateur introuvable sur l'appareil maître."});
  const Json& account = core.state.comptes[*index];
  if (!is_active(account)) return error_answer({403, "Ce compte a été révoqué par le Propriétaire."});
  Json answer = credentials_hint(account);
  // The challenge the next sign-in of this account answers.
  const std::uint64_t now = core.now();
  const std::string challenge = core.tokens.make(now);
  core.challenges.give(challenge, identifiant, now);
  answer["defi"] = challenge;
  answer["ok"] = true;
  return json_answer(200, answer);
}

}  // namespace

// Look-ups that find no usable account are counted per address: they are how
// a stranger would list the team's identifiers.
http::Response salt(const http::Request& request, TeamCore& core) {
  if (auto wait = core.salt_by_address.wait_ms(request.peer, core.now())) return too_many_attempts(wait);
  const std::string identifiant = to_lower(trim(http::query_value(request.query, "identifiant")));
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return salt_locked(identifiant, core);
  }();
  if (response.status != 200) core.salt_by_address.failed(request.peer, core.now());
  return response;
}

namespace {

// Declared ahead so that join can call it; the unnamed namespace reopened below is the same one,
// so this is the function defined there.
http::Response join_locked(const Json& body, TeamCore& core);

}  // namespace

// Every refused code counts against the address that sent it. An invitation
// it reserves or finds expired is written to the state file.
http::Response join(const http::Request& request, TeamCore& core) {
  if (auto wait = core.invitation_by_address.wait_ms(request.peer, core.now())) return too_many_attempts(wait);
  const Json body = body_object(request);
  std::optional<StateFileCopy> save;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    // Copied before the work so that a comparison afterwards shows whether an invitation use was
    // recorded. This covers both a reservation and an expiry, the latter on an answer that is an
    // error, without join_locked having to report it.
    const auto uses = core.state.invitation_uses;
    http::Response answer = join_locked(body, core);
    if (core.state.invitation_uses != uses) save = core.copy_for_state_file();
    return answer;
  }();
  if (save) response.defer = core.save(std::move(*save));
  if (response.status != 200) core.invitation_by_address.failed(request.peer, core.now());
  return response;
}

namespace {

// The caller must hold core.lock. Refusals come in a fixed order: unknown code, used or cancelled,
// expired, no linked account, revoked account. The invitation is reserved only once all of these
// have passed. One already "reservee" is not refused for that, so a phone can send its code again
// before signing in.
http::Response join_locked(const Json& body, TeamCore& core) {
  TeamState& state = core.state;
  auto index = find_invitation(state, text_member(body, "code"));
  if (!index) return error_answer({404, "Code d'invitation introuvable sur l'appareil maître."});
  const Json& invitation = state.invitations[*index];
  const std::string statut = text_member(invitation, "statut");
  if (statut == "consommee") return error_answer({400, "Cette invitation a déjà été utilisée."});
  if (statut == "annulee") return error_answer({400, "Cette invitation a été annulée."});
  auto expiry = non_negative_member(invitation, "expire_le_ms");
  // A missing or zero expiry means the invitation does not expire. The limit itself is still
  // accepted: with 1000 stored, a request at 1000 passes and one at 1001 is refused.
  if (expiry && *expiry > 0 && *expiry < core.now()) {
    set_invitation_status(state, *index, "expiree");
    return error_answer({400, "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire."});
  }
  auto account_index = find_invitation_account(state, invitation);
  if (!account_index) return error_answer({404, "Compte collaborateur associé introuvable."});
  const Json& account = state.comptes[*account_index];
  if (!is_active(account)) return error_answer({403, "Ce compte collaborateur a été révoqué."});
  set_invitation_status(state, *index, "reservee");
  Json answer = credentials_hint(account);
  answer["ok"] = true;
  answer["identifiant"] = text_member(account, "identifiant");
  answer["nom_complet"] = text_member(account, "nom_complet");
  answer["role"] = text_member(account, "role", "operateur");
  return json_answer(200, answer);
}

// The work of a sign-in on the state, under the lock.
http::Response login_locked(TeamCore& core, const std::string& identifiant, const std::string& challenge,
                            const std::string& pin_proof, const std::string& password_proof, const std::string& code,
                            const std::string& sent_identifiant, const std::string& new_salt,
                            const std::string& new_pin_hash, const std::string& new_password_hash,
                            const std::string& device_label, const std::string& device_id,
                            std::optional<StateFileCopy>& save, bool& known_account) {
  TeamState& state = core.state;
  // A challenge answers one sign-in, whatever its outcome: a body heard on
  // the network and sent again finds its challenge gone.
  const bool fresh_challenge = core.challenges.take(challenge, identifiant, core.now());
  auto index = find_account_by_identifiant(state, identifiant);
  if (!index) return error_answer({401, "Identifiant introuvable sur l'appareil maître."});
  known_account = true;
  Json& account = state.comptes[*index];
  if (!is_active(account)) return error_answer({403, "Ce compte collaborateur a été révoqué par le Propriétaire."});
  if (!fresh_challenge) {
    return error_answer({401, "Défi de connexion expiré ou déjà utilisé : recommencez la connexion."});
  }
  const std::string stored_pin = text_member(account, "pin_hash_hex");
  if (stored_pin.empty() ||
      !platform::same_secret(pin_proof, sign_in_proof(stored_pin, "pin", challenge, sent_identifiant))) {
    return error_answer({401, "Code PIN incorrect."});
  }
  const std::string stored_password = text_member(account, "mot_de_passe_hash_hex");
  if (!stored_password.empty() && !platform::same_secret(password_proof, sign_in_proof(stored_password, "mot_de_passe",
                                                                                       challenge, sent_identifiant))) {
    return error_answer({401, "Mot de passe incorrect."});
  }
  if (is_true(account, "premier_acces")) {
    if (new_salt.empty() || new_pin_hash.empty() || new_password_hash.empty()) {
      return error_answer({400,
                           "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) "
                           "et votre nouveau PIN à 6 chiffres."});
    }
    record_first_access(state, *index, new_salt, new_pin_hash, new_password_hash);
  }
  // An invitation is used up only by the account it was made for: another
  // account naming its code leaves it as it is.
  if (!code.empty()) {
    for (std::size_t i = 0; i < state.invitations.size(); ++i) {
      if (text_member(state.invitations[i], "code") == code &&
          find_invitation_account(state, state.invitations[i]) == index) {
        set_invitation_status(state, i, "consommee");
      }
    }
  }
  const std::uint64_t now = core.now();
  Json session = open_session(state, account, device_label, core.tokens.make(now), now, device_id);
  save = core.copy_for_state_file();
  return json_answer(200, Json{{"ok", true},
                               {"token", session["token"]},
                               {"compte", public_account(account)},
                               {"structure", structure_for(state.structure, account)},
                               {"revision", state.revision}});
}

}  // namespace

http::Response login(const http::Request& request, TeamCore& core) {
  const Json body = body_object(request);
  // The proofs cover the identifier as the phone sent it; look-ups use it
  // trimmed and in lower case.
  const std::string sent_identifiant = text_member(body, "identifiant");
  const std::string identifiant = to_lower(trim(sent_identifiant));
  const std::string challenge = text_member(body, "defi");
  const std::string pin_proof = text_member(body, "preuve_pin");
  const std::string password_proof = text_member(body, "preuve_mot_de_passe");
  const std::string code = trim(text_member(body, "code_invite"));
  const std::string new_salt = text_member(body, "nouveau_sel_hex");
  const std::string new_pin_hash = text_member(body, "nouveau_pin_hash_hex");
  const std::string new_password_hash = text_member(body, "nouveau_mdp_hash_hex");
  const auto label = body.find("device_label");
  const std::string device_label = label != body.end() && label->is_string()
                                       ? first_chars(label->get<std::string>(), 80)
                                       : std::string("Appareil collaborateur");
  const auto device = body.find("appareil_id");
  const std::string device_id =
      device != body.end() && device->is_string() ? first_chars(device->get<std::string>(), 64) : std::string();

  // Failed sign-ins are counted per address and, for an existing account,
  // per account and address, and per account over every address; that last
  // count never holds up an address the account has signed in from.
  const std::uint64_t now = core.now();
  const std::string pair = identifiant + '\n' + request.peer;
  const bool known_address = core.signed_in_from.contains(pair);
  const std::uint64_t wait = std::max({core.sign_in_by_address.wait_ms(request.peer, now),
                                       core.sign_in_by_account_and_address.wait_ms(pair, now),
                                       known_address ? 0 : core.sign_in_by_account.wait_ms(identifiant, now)});
  if (wait > 0) return too_many_attempts(wait);

  std::optional<StateFileCopy> save;
  bool known_account = false;
  http::Response response = [&] {
    std::lock_guard guard(core.lock);
    return login_locked(core, identifiant, challenge, pin_proof, password_proof, code, sent_identifiant, new_salt,
                        new_pin_hash, new_password_hash, device_label, device_id, save, known_account);
  }();
  // Answered once the session is on disk: a restart of the principal right
  // after keeps it.
  if (save) response.defer = core.save(std::move(*save));
  if (response.status == 401 || response.status == 403) {
    core.sign_in_by_address.failed(request.peer, now);
    if (known_account) {
      core.sign_in_by_account_and_address.failed(pair, now);
      core.sign_in_by_account.failed(identifiant, now);
    }
  } else if (response.status == 200) {
    core.sign_in_by_account_and_address.succeeded(pair);
    core.signed_in_from.add(pair);
  }
  return response;
}

// Answered 200 whatever the token; the state file is written only when a
// session was really closed, so made-up tokens cost no disk write.
http::Response logout(const http::Request& request, TeamCore& core) {
  std::optional<StateFileCopy> save;
  {
    std::lock_guard guard(core.lock);
    // The copy is taken under the same lock as the revocation, so it cannot miss the removal.
    if (revoke_token(core.state, request.bearer)) save = core.copy_for_state_file();
  }
  http::Response response = json_answer(200, Json{{"ok", true}});
  if (save) response.defer = core.save(std::move(*save));
  return response;
}

}  // namespace korvel::team
