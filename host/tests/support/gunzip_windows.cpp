// Windows has no gzip program: zlib's inflate reads the stream, which checks
// the gzip header, the CRC-32 and the length on its own, apart from the
// deflate and checksum-joining code that wrote the answer.
#include <zlib.h>

#include "support/gunzip.h"

namespace korvel::testing {

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  // 16 + 15: a gzip wrapper around a window of up to 32 KiB.
  if (::inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return "<inflate absent>";
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = ::inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  // The whole input is one member, ending exactly where the bytes end.
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  ::inflateEnd(&stream);
  return whole ? out : "<gzip a échoué>";
}

}  // namespace korvel::testing
