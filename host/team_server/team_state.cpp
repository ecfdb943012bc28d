#include "team_server/team_state.h"

namespace korvel::team {

void register_team_commands(commands::Registry& /*registry*/, TeamServer& /*server*/) {}

}  // namespace korvel::team
