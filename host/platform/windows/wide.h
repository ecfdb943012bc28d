#pragma once
// UTF-8 and the system's UTF-16, for the Windows calls that take wide text.
#include <string>

namespace korvel::platform {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

}  // namespace korvel::platform
