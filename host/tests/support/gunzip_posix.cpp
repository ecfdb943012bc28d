// The system's own gzip program decompresses, not the library that wrote the
// answer.
#include <cstdio>
#include <fstream>

#include "support/gunzip.h"
#include "test_support.h"

namespace korvel::testing {

std::string gunzip(const std::string& bytes) {
  TempDir folder;
  const auto file = folder.path() / "corps.gz";
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string command = "gzip -dc < '" + file.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "<gzip absent>";
  std::string out;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return status == 0 ? out : "<gzip a échoué>";
}

}  // namespace korvel::testing
