#include <unistd.h>

#include "platform/descriptors.h"
#include "team_server/endpoints.h"
#include "team_server/listener.h"
#include "team_server/team_state.h"

namespace korvel::team {

TeamServer::TeamServer(std::shared_ptr<const platform::Clock> clock)
    : core(std::make_shared<TeamCore>(std::move(clock))), running(core->running) {}

TeamServer::~TeamServer() { stop(); }

Json TeamServer::status() {
  const bool active = running.load();
  std::lock_guard guard(core->lock);
  const TeamState& state = core->state;
  return Json{{"actif", active},
              {"ip", state.ip},
              {"port", state.port},
              {"url_base", active ? "http://" + state.ip + ":" + std::to_string(state.port) : std::string()},
              {"sessions", live_sessions(state, core->now())},
              {"revision", state.revision}};
}

commands::Result TeamServer::start(std::uint16_t requested_port, const std::string& snapshot_json) {
  // Parsed outside the lock: a large snapshot takes a while to read.
  if (auto snapshot = parse_json(snapshot_json)) {
    PreparedSnapshot prepared = prepare_snapshot(std::move(*snapshot));
    std::lock_guard guard(core->lock);
    install_snapshot(core->state, prepared);
    load_state_file(core->state, core->now());
  }
  if (running.load()) return status();

  platform::raise_descriptor_limit();
  auto opened = open_team_listener(requested_port);
  if (auto* error = std::get_if<std::string>(&opened)) return commands::Failure{*error};
  const http::Listener listener = std::get<http::Listener>(opened);
  const std::string ip = advertised_address();
  {
    std::lock_guard guard(core->lock);
    core->state.ip = ip;
    core->state.port = listener.port;
  }
  // A previous loop has already ended (stop waits for it).
  if (accept_thread_.joinable()) accept_thread_.join();
  running.store(true);
  try {
    accept_thread_ =
        std::thread([fd = listener.fd, shared = core] { http::accept_loop(fd, shared->running, service(shared)); });
  } catch (const std::exception& e) {
    // No thread for the loop: nothing runs, and the status says so.
    running.store(false);
    ::close(listener.fd);
    return commands::Failure{std::string("Impossible de démarrer le serveur Wi-Fi : ") + e.what()};
  }
  return status();
}

void TeamServer::stop() {
  running.store(false);
  if (accept_thread_.joinable() && accept_thread_.get_id() != std::this_thread::get_id()) accept_thread_.join();
}

void register_team_commands(commands::Registry& registry, TeamServer& server) {
  using commands::ArgType;
  using commands::Json;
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
    std::string error;
    auto snapshot = parse_json(args["snapshotJson"].get<std::string>(), &error);
    if (!snapshot) return commands::Failure{"Snapshot JSON invalide : " + error};
    // Read and prepared before the lock; the replaced data is freed after it.
    PreparedSnapshot prepared = prepare_snapshot(std::move(*snapshot));
    std::uint64_t revision = 0;
    {
      TeamCore& core = *server.core;
      std::lock_guard guard(core.lock);
      install_snapshot(core.state, prepared);
      revision = core.state.revision;
    }
    return Json(dump(Json{{"ok", true}, {"revision", revision}}));
  });
  registry.add("tirer_mutations_wifi", {}, [&server](const Json&) -> commands::Result {
    TeamCore& core = *server.core;
    Json pulled;
    {
      std::lock_guard guard(core.lock);
      pulled = pull(core.state, core.now());
    }
    return Json(dump(pulled));
  });
  registry.add("revoquer_session_wifi", {{"token", ArgType::Text}}, [&server](const Json& args) -> commands::Result {
    TeamCore& core = *server.core;
    StateFileCopy save;
    {
      std::lock_guard guard(core.lock);
      revoke_token(core.state, args["token"].get<std::string>());
      save = core.copy_for_state_file();
    }
    core.write_state_file(save);
    return Json(nullptr);
  });
}

}  // namespace korvel::team
