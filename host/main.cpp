// Start-up only: create the team state (stopped) and the command table, then
// hand over to a shell: the desktop window, or browser mode on 127.0.0.1.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "app.h"
#include "platform/descriptors.h"
#include "shell/browser_mode.h"
#if KORVEL_WINDOW
#include "shell/window.h"
#endif

namespace {

int usage_error(const std::string& message) {
  std::cerr << korvel::kStartupError << " : " << message << "\n"
            << "Utilisation : korvel-lustrado [--navigateur [--port N]] [--diagnostic]" << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool browser_mode = false;
  unsigned long port = korvel::shell::kBrowserModePort;
  std::string test_host_name;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--navigateur") {
      browser_mode = true;
    } else if (arg == "--port" && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      port = std::strtoul(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || value.find_first_not_of("0123456789") != std::string::npos || port < 1 ||
          port > 65535) {
        return usage_error("le port « " + value + " » doit être un nombre de 1 à 65535");
      }
    } else if (arg == "--essai-nom-hote" && i + 1 < argc) {
      // Tests only: one more name the team server answers to (their phones'
      // fake host name).
      test_host_name = argv[++i];
    } else if (arg == "--diagnostic") {
      // Handled by the desktop window: checks its storage, prints, closes.
    } else if (arg == "--version") {
      std::cout << korvel::kProductName << " " << korvel::kVersion << std::endl;
      return 0;
    } else {
      return usage_error("option inconnue « " + arg + " »");
    }
  }

  try {
    korvel::platform::raise_descriptor_limit();
    auto app = korvel::create_app();
    if (!test_host_name.empty()) app->team.allow_host_name(test_host_name);
    if (browser_mode) return korvel::shell::run_browser_mode(*app, static_cast<std::uint16_t>(port));
#if KORVEL_WINDOW
    return korvel::shell::run_window(*app, argc, argv);
#else
    return usage_error("cette version n'a pas de fenêtre ; lancez-la avec --navigateur");
#endif
  } catch (const std::exception& e) {
    std::cerr << korvel::kStartupError << " : " << e.what() << std::endl;
    return 1;
  }
}
