#include "team_server/server.h"

#include "platform/descriptors.h"
#include "team_server/changes.h"
#include "team_server/endpoints.h"
#include "team_server/listener.h"

namespace korvel::team {

TeamServer::TeamServer(std::shared_ptr<const platform::Clock> clock, http::ServerOptions options)
    : core_(std::make_shared<TeamCore>(std::move(clock))), options_(std::move(options)) {}

TeamServer::~TeamServer() { stop(); }

bool TeamServer::running() const {
  std::lock_guard control(control_);
  return http_ && http_->running();
}

std::size_t TeamServer::open_connections() const {
  std::lock_guard control(control_);
  return http_ ? http_->open_connections() : 0;
}

Json TeamServer::status() {
  const bool active = running();
  std::lock_guard guard(core_->lock);
  const TeamState& state = core_->state;
  return Json{{"actif", active},
              {"ip", state.ip},
              {"port", state.port},
              {"url_base", active ? "http://" + state.ip + ":" + std::to_string(state.port) : std::string()},
              {"sessions", live_sessions(state, core_->now())},
              {"revision", state.revision}};
}

commands::Result TeamServer::start(std::uint16_t requested_port, const std::string& snapshot_json) {
  // Parsed outside the lock: a large snapshot takes a while to read.
  if (auto snapshot = parse_json(snapshot_json)) {
    PreparedSnapshot prepared = prepare_snapshot(std::move(*snapshot));
    install(prepared, true);
  } else {
    std::lock_guard guard(core_->lock);
    load_state_file(core_->state, core_->now());
  }
  {
    std::lock_guard control(control_);
    if (!(http_ && http_->running())) {
      platform::raise_descriptor_limit();
      auto opened = open_team_listener(requested_port);
      if (auto* error = std::get_if<std::string>(&opened)) return commands::Failure{*error};
      const http::Listener listener = std::get<http::Listener>(opened);
      const std::string ip = advertised_address();
      {
        std::lock_guard guard(core_->lock);
        core_->state.ip = ip;
        core_->state.port = listener.port;
      }
      if (http_) {
        http_->stop();
        core_->writer.flush();
      }
      http_.reset();
      auto server = std::make_unique<http::Server>(service(core_), options_);
      if (auto error = server->start(listener)) {
        // No thread for the server: nothing runs, and the status says so.
        return commands::Failure{"Impossible de démarrer le serveur Wi-Fi : " + *error};
      }
      http_ = std::move(server);
    }
  }
  return status();
}

void TeamServer::stop() {
  std::unique_ptr<http::Server> stopping;
  {
    std::lock_guard control(control_);
    stopping = std::move(http_);
  }
  if (stopping) {
    stopping->stop();
    // Answers still waiting for the disk are told before the server they
    // would post to is destroyed.
    core_->writer.flush();
  }
}

std::variant<std::uint64_t, std::string> TeamServer::publish(const std::string& snapshot_json) {
  std::string error;
  auto snapshot = parse_json(snapshot_json, &error);
  if (!snapshot) return "Snapshot JSON invalide : " + error;
  // Read and prepared before the lock; the replaced data is freed after it.
  PreparedSnapshot prepared = prepare_snapshot(std::move(*snapshot));
  return install(prepared, false);
}

std::uint64_t TeamServer::install(PreparedSnapshot& prepared, bool starting, PreparedChanges* changes) {
  std::optional<StateFileCopy> save;
  std::uint64_t revision = 0;
  Tables published;
  {
    std::lock_guard guard(core_->lock);
    TeamState& state = core_->state;
    // The file of the package the principal names, read before the snapshot
    // so that the changes it keeps are laid over it.
    if (!state.file_loaded && prepared.identifiant_paquet) state.identifiant_paquet = *prepared.identifiant_paquet;
    if (starting) {
      load_state_file(state, core_->now());
    } else {
      core_->load_once();
    }
    const auto server_changes = state.account_changes.size() + state.invitation_uses.size();
    if (changes) {
      install_changes(state, *changes);
    } else {
      install_snapshot(state, prepared);
    }
    // Server changes the principal's lists now carry are forgotten in the file too.
    if (state.account_changes.size() + state.invitation_uses.size() != server_changes) {
      save = core_->copy_for_state_file();
    }
    revision = state.revision;
    published = state.tables;
  }
  // The texts of the tables a publication of changes rebuilt are assembled
  // by the state writer, not by an answer.
  core_->assemble_in_background(published);
  if (save) core_->save_and_wait(std::move(*save));
  return revision;
}

void TeamServer::set_package(const std::string& identifiant_paquet) {
  std::lock_guard guard(core_->lock);
  if (!core_->state.file_loaded) core_->state.identifiant_paquet = identifiant_paquet;
}

std::variant<std::uint64_t, std::string> TeamServer::publish_changes(const std::string& changes_json) {
  std::string error;
  auto document = parse_json(changes_json, &error);
  if (!document) return "Changements JSON invalides : " + error;
  PreparedChanges prepared = prepare_changes(std::move(*document));
  return install(prepared.members, false, &prepared);
}

Json TeamServer::pull(std::optional<std::uint64_t> acknowledged) {
  Json answer;
  std::optional<StateFileCopy> save;
  {
    std::lock_guard guard(core_->lock);
    TeamState& state = core_->state;
    // Works whether or not the server runs: at start the principal takes
    // what a previous run accepted.
    core_->load_once();
    const bool moves = !state.mutations.empty() || !state.delivered.empty();
    answer = team::pull(state, core_->now(), acknowledged);
    if (moves) save = core_->copy_for_state_file();
  }
  if (save) core_->save_and_wait(std::move(*save));
  return answer;
}

void TeamServer::revoke(const std::string& token) {
  StateFileCopy save;
  {
    std::lock_guard guard(core_->lock);
    // Never a file written over changes it has not read.
    core_->load_once();
    revoke_token(core_->state, token);
    save = core_->copy_for_state_file();
  }
  core_->writer.submit(std::move(save));
  core_->writer.flush();
}

void register_team_commands(commands::Registry& registry, TeamServer& server) {
  using commands::ArgType;
  registry.add("demarrer_serveur_wifi", {{"port", ArgType::Port}, {"snapshotJson", ArgType::Text}},
               [&server](const Json& args) -> commands::Result {
                 auto started = server.start(static_cast<std::uint16_t>(args["port"].get<std::uint64_t>()),
                                             args["snapshotJson"].get<std::string>());
                 if (auto* status = std::get_if<Json>(&started)) return Json(dump(*status));
                 return started;
               });
  registry.add("arreter_serveur_wifi", {}, [&server](const Json&) -> commands::Result {
    server.stop();
    return Json(nullptr);
  });
  registry.add("etat_serveur_wifi", {},
               [&server](const Json&) -> commands::Result { return Json(dump(server.status())); });
  const auto published_answer = [](std::variant<std::uint64_t, std::string> published) -> commands::Result {
    if (auto* error = std::get_if<std::string>(&published)) return commands::Failure{*error};
    return Json(dump(Json{{"ok", true}, {"revision", std::get<std::uint64_t>(published)}}));
  };
  registry.add("maj_snapshot_wifi", {{"snapshotJson", ArgType::Text}},
               [&server, published_answer](const Json& args) -> commands::Result {
                 return published_answer(server.publish(args["snapshotJson"].get<std::string>()));
               });
  // What changed since the last publication: `tables` (records upserted),
  // `supprimes` (ids removed), and the snapshot members that changed.
  registry.add("publier_changements_wifi", {{"changementsJson", ArgType::Text}},
               [&server, published_answer](const Json& args) -> commands::Result {
                 return published_answer(server.publish_changes(args["changementsJson"].get<std::string>()));
               });
  // `acquitte` (optional): the highest rank of the changes the principal has kept.
  registry.add("tirer_mutations_wifi", {}, [&server](const Json& args) -> commands::Result {
    auto acknowledged = args.find("acquitte");
    if (acknowledged == args.end()) return Json(dump(server.pull()));
    if (!acknowledged->is_number_unsigned() || acknowledged->get<std::uint64_t>() > text::kMaxExactInteger) {
      return commands::Failure{
          "Argument invalide pour la commande « tirer_mutations_wifi » : « acquitte » doit être un entier positif "
          "ou nul"};
    }
    return Json(dump(server.pull(acknowledged->get<std::uint64_t>())));
  });
  registry.add("revoquer_session_wifi", {{"token", ArgType::Text}}, [&server](const Json& args) -> commands::Result {
    server.revoke(args["token"].get<std::string>());
    return Json(nullptr);
  });
}

}  // namespace korvel::team
