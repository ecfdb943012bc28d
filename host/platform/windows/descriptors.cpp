#include "platform/descriptors.h"

#include <cstdio>

namespace korvel::platform {

// Sockets are not counted against any limit on Windows; only the C runtime's
// table of open files is, and it is raised to its ceiling.
std::uint64_t raise_descriptor_limit() {
  const int raised = ::_setmaxstdio(8192);
  return raised > 0 ? static_cast<std::uint64_t>(raised) : static_cast<std::uint64_t>(::_getmaxstdio());
}

}  // namespace korvel::platform
