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
constexpr const wchar_t* kMessageWindowClass = L"KORVEL-Lustrado-hote";
constexpr UINT kOpenWindowMessage = WM_APP + 1;
// A browser process that ends sooner than this after its start handed the
// window to a browser already running.
constexpr std::uint64_t kHandOverMs = 10000;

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
    if (::RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, value, &size) ==
        ERROR_SUCCESS) {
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

LRESULT CALLBACK host_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  return ::DefWindowProcW(window, message, w, l);
}

// A window no one sees: how a second start of the program reaches this one.
HWND create_message_window() {
  WNDCLASSW type{};
  type.lpfnWndProc = host_window_procedure;
  type.hInstance = ::GetModuleHandleW(nullptr);
  type.lpszClassName = kMessageWindowClass;
  ::RegisterClassW(&type);
  return ::CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

// A second start: asks the running program for one more window, then leaves.
int ask_running_instance() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (HWND running = ::FindWindowExW(HWND_MESSAGE, nullptr, kMessageWindowClass, nullptr)) {
      ::PostMessageW(running, kOpenWindowMessage, 0, 0);
      return 0;
    }
    // The first one may still be starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  show_error("KORVEL Lustrado est déjà ouvert mais ne répond pas. Fermez-le, puis relancez-le.");
  return 1;
}

// Handles the window messages; true when a second start asked for a window.
bool pump_messages() {
  bool open_requested = false;
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == kOpenWindowMessage) open_requested = true;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return open_requested;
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
  HWND messages = create_message_window();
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
    if (window != nullptr) {
      // Until the browser's process ends (its last window closed).
      const DWORD woke = ::MsgWaitForMultipleObjects(1, &window, FALSE, INFINITE, QS_ALLINPUT);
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
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT);
      if (clock->now_ms() > mode.last_request_ms() + kIdleQuitMs) break;
    }
    if (pump_messages()) {
      // Another start of the program: one more window on this server. With
      // the same profile, the browser already running opens it itself.
      HANDLE more = open_window();
      if (more != nullptr) ::CloseHandle(more);
    }
  }

  if (window != nullptr) ::CloseHandle(window);
  if (messages != nullptr) ::DestroyWindow(messages);
  mode.stop();
  app.team.stop();
  if (instance) ::CloseHandle(instance);
  return exit_code;
}

}  // namespace korvel::shell
