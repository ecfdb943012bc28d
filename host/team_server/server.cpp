#include "team_server/server.h"

#include "platform/descriptors.h"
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
    std::lock_guard guard(core_->lock);
    install_snapshot(core_->state, prepared);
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
  if (stopping) stopping->stop();
}

std::variant<std::uint64_t, std::string> TeamServer::publish(const std::string& snapshot_json) {
  std::string error;
  auto snapshot = parse_json(snapshot_json, &error);
  if (!snapshot) return "Snapshot JSON invalide : " + error;
  // Read and prepared before the lock; the replaced data is freed after it.
  PreparedSnapshot prepared = prepare_snapshot(std::move(*snapshot));
  std::lock_guard guard(core_->lock);
  install_snapshot(core_->state, prepared);
  return core_->state.revision;
}

Json TeamServer::pull(std::optional<std::uint64_t> acknowledged) {
  std::lock_guard guard(core_->lock);
  return team::pull(core_->state, core_->now(), acknowledged);
}

void TeamServer::revoke(const std::string& token) {
  StateFileCopy save;
  {
    std::lock_guard guard(core_->lock);
    revoke_token(core_->state, token);
    save = core_->copy_for_state_file();
  }
  core_->write_state_file(save);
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
  registry.add("maj_snapshot_wifi", {{"snapshotJson", ArgType::Text}}, [&server](const Json& args) -> commands::Result {
    auto published = server.publish(args["snapshotJson"].get<std::string>());
    if (auto* error = std::get_if<std::string>(&published)) return commands::Failure{*error};
    return Json(dump(Json{{"ok", true}, {"revision", std::get<std::uint64_t>(published)}}));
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
