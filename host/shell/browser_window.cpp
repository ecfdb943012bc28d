/*
 * Builds the command line that opens the interface in its own browser window:
 * app_window_arguments() lists the options, and command_line() joins them to the program, passing
 * each piece through quote_argument().
 */
#include "shell/browser_window.h"

#include "platform/files.h"

namespace korvel::shell {

std::vector<std::string> app_window_arguments(const std::string& address, const std::filesystem::path& profile) {
  return {"--app=" + address, "--user-data-dir=" + platform::path_to_utf8(profile),
          "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight), "--no-first-run",
          "--no-default-browser-check"};
}

std::string quote_argument(const std::string& argument) {
  // An empty argument needs its quotes, or it would vanish from the line.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled, and
    // the quote itself escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Before the closing quote, too.
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string command_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = quote_argument(program);
  for (const auto& argument : arguments) line += " " + quote_argument(argument);
  return line;
}

}  // namespace korvel::shell
