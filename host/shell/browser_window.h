#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The desktop window where no web view can be embedded: a browser of the
// Chromium family started in application mode (one window, no tabs, no
// address bar) on browser mode's address, with a profile of its own.
namespace korvel::shell {

inline constexpr int kWindowWidth = 1200;
inline constexpr int kWindowHeight = 800;
// With the default browser instead, the host stays while the page talks to it
// and quits after this long without any request.
inline constexpr std::uint64_t kIdleQuitMs = 30ull * 60 * 1000;

// The browser's arguments (the program itself not included).
std::vector<std::string> app_window_arguments(const std::string& address, const std::filesystem::path& profile);

// One argument quoted so that the Windows command-line parser gives it back
// unchanged (spaces, quotes and backslashes before them), and a whole
// command line from a program and its arguments.
std::string quote_argument(const std::string& argument);
std::string command_line(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace korvel::shell
