// The desktop window on Windows: browser mode's server on its fixed port (the
// interface's database belongs to that address), shown by Microsoft Edge in
// application mode with a profile of the program's own; Chrome when Edge is
// missing; the default browser when both are. The host lives as long as that
// window, then stops the team server and exits.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/random.h"
#include "platform/windows/wide.h"
#include "shell/browser_mode.h"
#include "shell/browser_window.h"
#include "shell/window.h"

namespace korvel::shell {

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kInstanceMutex = L"Local\\KORVEL-Lustrado-principal";
// Set by a second start of the program: open one more window.
constexpr const wchar_t* kOpenWindowEvent = L"Local\\KORVEL-Lustrado-nouvelle-fenetre";
// A browser process that ends sooner than this after its start handed the
// window to a browser already running.
constexpr std::uint64_t kHandOverMs = 3000;

void show_error(const std::string& message) {
  const std::wstring title = platform::widen(kProductName);
  ::MessageBoxW(nullptr, platform::widen(message).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

std::optional<fs::path> existing(const fs::path& candidate) {
  std::error_code ec;
  if (fs::is_regular_file(candidate, ec)) return candidate;
  return std::nullopt;
}

// The program registered under App Paths (the user's, then the machine's).
std::optional<fs::path> app_path(const wchar_t* executable) {
  const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + executable;
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    wchar_t value[MAX_PATH * 2];
    DWORD size = sizeof value;
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) == ERROR_SUCCESS) {
      std::wstring path(value);
      // A value may be written between quotes.
      if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
      if (auto found = existing(fs::path(path))) return found;
    }
  }
  return std::nullopt;
}

// Edge first, Chrome second: registered, else in their standard folders.
std::optional<fs::path> find_app_browser() {
  struct Browser {
    const wchar_t* executable;
    const char* folder;
  };
  for (const Browser& browser : {Browser{L"msedge.exe", "Microsoft\\Edge\\Application"},
                                 Browser{L"chrome.exe", "Google\\Chrome\\Application"}}) {
    if (auto found = app_path(browser.executable)) return found;
    for (const char* base : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
      auto root = platform::env(base);
      if (!root) continue;
      const fs::path candidate =
          platform::path_from_utf8(*root) / platform::path_from_utf8(browser.folder) / fs::path(browser.executable);
      if (auto found = existing(candidate)) return found;
    }
  }
  return std::nullopt;
}

// Starts the browser; its process handle, or nullptr when it cannot start.
HANDLE start_browser(const fs::path& program, const std::string& address) {
  const fs::path profile = platform::webview_data_folder();
  std::error_code ec;
  fs::create_directories(profile, ec);
  std::wstring line =
      platform::widen(command_line(platform::path_to_utf8(program), app_window_arguments(address, profile)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    return nullptr;
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// A second start: asks the running program for one more window, then leaves.
int ask_running_instance() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HANDLE running = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kOpenWindowEvent)) {
      ::SetEvent(running);
      ::CloseHandle(running);
      return 0;
    }
    // The first one may still be starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  show_error("KORVEL Lustrado est déjà ouvert mais ne répond pas. Fermez-le, puis relancez-le.");
  return 1;
}

}  // namespace

int run_window(App& app, int, char**) {
  HANDLE instance = ::CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (instance != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(instance);
    return ask_running_instance();
  }

  BrowserMode mode(app, platform::to_hex(platform::random_bytes(16)));
  auto started = mode.start(kBrowserModePort);
  if (auto* error = std::get_if<std::string>(&started)) {
    show_error(*error);
    if (instance) ::CloseHandle(instance);
    return 1;
  }
  HANDLE open_request = ::CreateEventW(nullptr, FALSE, FALSE, kOpenWindowEvent);
  const std::string address = mode.address();
  const auto browser = find_app_browser();

  auto open_window = [&]() -> HANDLE {
    if (browser) return start_browser(*browser, address);
    platform::start_opener(address);
    return nullptr;
  };
  const auto clock = platform::system_clock();
  const std::uint64_t opened_ms = clock->now_ms();
  HANDLE window = open_window();
  if (browser && window == nullptr) {
    // The application browser would not start: the default one shows the page.
    platform::start_opener(address);
  }

  int exit_code = 0;
  while (true) {
    // The event resets itself when a wait takes it.
    bool asked = false;
    if (window != nullptr) {
      // Until the browser's process ends (its last window closed).
      const HANDLE waits[] = {window, open_request};
      const DWORD woke = ::WaitForMultipleObjects(open_request ? 2 : 1, waits, FALSE, INFINITE);
      if (woke == WAIT_FAILED) {
        exit_code = 1;
        break;
      }
      if (woke == WAIT_OBJECT_0) {
        ::CloseHandle(window);
        window = nullptr;
        // A browser left running on this profile (after a crash, say) takes
        // the window over and the process started here ends at once: the
        // server then stays while the page uses it.
        if (clock->now_ms() > opened_ms + kHandOverMs) break;
      }
      asked = woke == WAIT_OBJECT_0 + 1;
    } else {
      const DWORD woke = open_request ? ::WaitForSingleObject(open_request, 5000) : (::Sleep(5000), WAIT_TIMEOUT);
      if (woke == WAIT_TIMEOUT && clock->now_ms() > mode.last_request_ms() + kIdleQuitMs) break;
      asked = woke == WAIT_OBJECT_0;
    }
    if (asked) {
      // Another start of the program: one more window on this server. With
      // the same profile, the browser already running opens it itself.
      HANDLE more = open_window();
      if (more != nullptr) ::CloseHandle(more);
    }
  }

  if (window != nullptr) ::CloseHandle(window);
  if (open_request != nullptr) ::CloseHandle(open_request);
  mode.stop();
  app.team.stop();
  if (instance) ::CloseHandle(instance);
  return exit_code;
}

}  // namespace korvel::shell
