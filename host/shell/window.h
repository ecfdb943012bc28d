#pragma once
#include "app.h"

namespace korvel::shell {

// Opens the main window on the embedded interface and runs the event loop
// until the window closes. Returns the exit code; throws std::runtime_error
// when the window cannot be created (no display, for instance).
int run_window(App& app, int argc, char** argv);

}  // namespace korvel::shell
