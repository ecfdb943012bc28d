#include "platform/opener.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/windows/wide.h"

namespace korvel::platform {

// The shell opens the file or address with the program associated with it;
// nothing passes through a command interpreter.
std::variant<pid_t, std::string> start_opener(const std::string& target) {
  const std::wstring wide = widen(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    const DWORD error = ::GetLastError();
    wchar_t* text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = text ? narrow(text) : "erreur " + std::to_string(error);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }
  // A program already running may take the file over: then there is no new
  // process to name.
  pid_t pid = 0;
  if (info.hProcess != nullptr) {
    pid = static_cast<pid_t>(::GetProcessId(info.hProcess));
    ::CloseHandle(info.hProcess);
  }
  return pid;
}

}  // namespace korvel::platform
