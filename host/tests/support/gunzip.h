#pragma once
// A gzip answer read back by a reader other than the code that wrote it,
// written once per system beside this header.
#include <string>

namespace korvel::testing {

// The bytes a gzip stream holds, or a text starting with "<" naming why it
// could not be read (a bad checksum or length included).
std::string gunzip(const std::string& bytes);

}  // namespace korvel::testing
