#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "commands/registry.h"
#include "http/server.h"
#include "platform/clock.h"
#include "team_server/changes.h"
#include "team_server/team_state.h"

namespace korvel::team {

// The team server as the host owns it: created stopped at start-up, driven by
// the seven host commands. Its state is reached only through these methods.
class TeamServer {
 public:
  explicit TeamServer(std::shared_ptr<const platform::Clock> clock = platform::system_clock(),
                      http::ServerOptions options = {});
  ~TeamServer();
  TeamServer(const TeamServer&) = delete;
  TeamServer& operator=(const TeamServer&) = delete;

  // Applies the snapshot (when it is JSON) and the state file, then opens the
  // listener unless it already runs. The status as JSON, or the start error;
  // after an error nothing runs and the status says so.
  commands::Result start(std::uint16_t requested_port, const std::string& snapshot_json);
  // Closes the listener, lets the connections in progress finish for a
  // moment, then ends them; no handler runs once it returns.
  void stop();
  bool running() const;
  // Connections open on the listener (0 when stopped).
  std::size_t open_connections() const;
  Json status();
  // Installs a snapshot the principal publishes: the new revision, or why the
  // text is not JSON.
  std::variant<std::uint64_t, std::string> publish(const std::string& snapshot_json);
  // Installs what changed since the principal's last publication (see
  // install_changes): the new revision, or why the text is not JSON.
  std::variant<std::uint64_t, std::string> publish_changes(const std::string& changes_json);
  // Hands the received changes to the principal.
  // See team::pull: with `acknowledged`, what the principal did not keep is offered again.
  Json pull(std::optional<std::uint64_t> acknowledged = std::nullopt);
  // Ends the session of this token (state file written).
  void revoke(const std::string& token);
  // The package whose state file is read when a pull comes before any
  // snapshot (the principal's pull at application start).
  void set_package(const std::string& identifiant_paquet);

  // One more name a phone may reach this computer by (the tests' fake host
  // name); before the server starts.
  void allow_host_name(const std::string& name) { core_->host_names.add(name); }

  // The shared state, for tests that look inside it.
  TeamCore& core() { return *core_; }

 private:
  // Installs a prepared snapshot over the server's own changes, the state
  // file read first (again at each start); the new revision.
  // A whole snapshot, or (`changes`, whose members are `prepared`) what changed.
  std::uint64_t install(PreparedSnapshot& prepared, bool starting, PreparedChanges* changes = nullptr);

  std::shared_ptr<TeamCore> core_;
  http::ServerOptions options_;
  mutable std::mutex control_;  // start and stop, one at a time
  std::unique_ptr<http::Server> http_;
};

// Registers the commands that drive the team server.
void register_team_commands(commands::Registry& registry, TeamServer& server);

}  // namespace korvel::team
