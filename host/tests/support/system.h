#pragma once
// The two socket calls the shared connection helpers need, written once per
// system beside this header.
#include <cstddef>

#include "test_support.h"

namespace korvel::testing {

// What one send or receive moved: a count, 0 at the end, below 0 on error.
long send_some(Socket fd, const char* bytes, std::size_t count);
long receive_some(Socket fd, char* buffer, std::size_t size);

}  // namespace korvel::testing
