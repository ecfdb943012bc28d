#pragma once
#include <cstddef>
#include <string>

namespace korvel::platform {

// Bytes from the system's cryptographic random source; throws when it fails.
std::string random_bytes(std::size_t count);

// Lower-case hexadecimal of some bytes.
std::string to_hex(const std::string& bytes);

}  // namespace korvel::platform
