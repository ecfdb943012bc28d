#pragma once
#include <cstdint>

namespace korvel::platform {

// Raises the soft limit on open descriptors to the hard limit, so that the
// connections a server holds never leave the rest of the process (state
// file, saved documents) without descriptors. Returns the soft limit now in
// force, 0 when it cannot be read.
std::uint64_t raise_descriptor_limit();

}  // namespace korvel::platform
