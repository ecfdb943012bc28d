#pragma once
#include <string_view>

namespace korvel::platform {

// Equal length and equal bytes; every byte is looked at whatever the first
// difference, so the time taken tells nothing about where two secrets
// (a session token, a stored hash, the browser-mode key) differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace korvel::platform
