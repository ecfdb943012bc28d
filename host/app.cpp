/*
 * Builds the state that lives for the whole process, with both command groups registered in one
 * registry.
 */
#include "app.h"

#include "commands/files.h"

namespace korvel {

std::unique_ptr<App> create_app() {
  auto app = std::make_unique<App>();
  app->team.set_package(kAppIdentifier);
  commands::register_file_commands(app->registry);
  team::register_team_commands(app->registry, app->team);
  return app;
}

}  // namespace korvel
