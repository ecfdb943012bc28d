/*
 * Joins separately deflated texts and raw bytes into a single gzip stream, compressing nothing
 * while it joins. deflate_text does the compressing and records each text's checksum and length;
 * GzipWriter then queues views of those bytes, or of stored blocks it frames itself. Each added
 * piece also updates a running checksum and length, which finish writes as the trailer, so pieces
 * are added in sending order and finish comes last. accepts_gzip stands apart: it reads the header
 * value that tells whether a client takes such a stream.
 */
#include "http/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace korvel::http {

namespace {

// A stored block gives its length in 16 bits, so 65535 bytes is the most one can carry.
constexpr std::size_t kStoredBlockMax = 65535;

std::uint32_t crc_of(std::string_view text) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes a 32-bit length: long texts go in slices.
  while (!text.empty()) {
    const std::size_t slice = std::min<std::size_t>(text.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(slice));
    text.remove_prefix(slice);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string little_endian32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// q=0 (in any of its spellings: 0, 0.0, 0.000) refuses the coding.
bool refused_by_weight(std::string_view parameters) {
  while (!parameters.empty()) {
    const std::size_t semicolon = parameters.find(';');
    std::string_view parameter = trimmed(parameters.substr(0, semicolon));
    parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
    const std::size_t equals = parameter.find('=');
    // Parameters other than q are skipped; the first q found decides, and later ones are not read.
    if (equals == std::string_view::npos || ascii_lower(trimmed(parameter.substr(0, equals))) != "q") continue;
    const std::string_view weight = trimmed(parameter.substr(equals + 1));
    // A weight made only of "0" and "." refuses: "0.0" does, "0.5" does not because of its 5, and
    // an empty weight does not either.
    return !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
  }
  return false;
}

}  // namespace

DeflatedText deflate_text(std::string_view text) {
  z_stream stream{};
  // Raw deflate (no zlib header), default level and memory.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  DeflatedText out;
  out.crc = crc_of(text);
  out.size = text.size();
  std::string buffer(65536, '\0');
  std::string_view rest = text;
  int result = Z_OK;
  do {
    const std::size_t slice = std::min<std::size_t>(rest.size(), 1u << 30);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rest.data()));
    stream.avail_in = static_cast<uInt>(slice);
    rest.remove_prefix(slice);
    // The last slice ends on a sync flush: byte-aligned, no final block.
    const int flush = rest.empty() ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      stream.avail_out = static_cast<uInt>(buffer.size());
      result = deflate(&stream, flush);
      // Only the filled part of the buffer is taken. A full buffer means deflate may hold more
      // output, so the loop calls it again.
      out.bytes.append(buffer.data(), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 && result == Z_OK);
  } while (!rest.empty() && result == Z_OK);
  deflateEnd(&stream);
  // Z_BUF_ERROR only says that a call could make no progress, as when nothing is left to write, so
  // it is not treated as a failure.
  if (result != Z_OK && result != Z_BUF_ERROR) throw std::runtime_error("deflate");
  return out;
}

bool accepts_gzip(std::string_view accept_encoding) {
  while (true) {
    const std::size_t comma = accept_encoding.find(',');
    const std::string_view item = accept_encoding.substr(0, comma);
    const std::size_t semicolon = item.find(';');
    const std::string coding = ascii_lower(trimmed(item.substr(0, semicolon)));
    const std::string_view parameters =
        semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
    if ((coding == "gzip" || coding == "*") && !refused_by_weight(parameters)) return true;
    if (comma == std::string_view::npos) return false;
    accept_encoding.remove_prefix(comma + 1);
  }
}

GzipWriter::GzipWriter() {
  // Magic, deflate, no flags, no time, no extra flags, unknown system.
  static constexpr char kHeader[] = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff'};
  // The header array is static, so this view outlives the constructor.
  pieces_.emplace_back(kHeader, sizeof kHeader);
  crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
}

std::string& GzipWriter::own(std::string bytes) {
  // Growing a deque at its end moves no element, so views of earlier strings hold, even short ones
  // whose characters sit inside the string object.
  owned_.push_back(std::move(bytes));
  return owned_.back();
}

void GzipWriter::plain(std::string_view text) {
  if (text.empty()) return;
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crc_of(text), static_cast<z_off_t>(text.size())));
  size_ += text.size();
  while (!text.empty()) {
    // A text of 70000 bytes becomes two blocks, of 65535 and 4465 bytes.
    const std::size_t length = std::min(text.size(), kStoredBlockMax);
    // A stored block, not final: header bits 000 (on a byte boundary), then
    // LEN and its complement NLEN, little-endian, then the bytes.
    std::string frame(5, '\0');
    // For 4465, which is 0x1171, LEN is 71 11 and NLEN is 8E EE.
    frame[1] = static_cast<char>(length & 0xFF);
    frame[2] = static_cast<char>((length >> 8) & 0xFF);
    frame[3] = static_cast<char>(~length & 0xFF);
    frame[4] = static_cast<char>((~length >> 8) & 0xFF);
    frame.append(text.substr(0, length));
    pieces_.push_back(own(std::move(frame)));
    text.remove_prefix(length);
  }
}

void GzipWriter::deflated(const DeflatedText& piece) {
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.size)));
  size_ += piece.size;
  // A view, not a copy. The bytes end on a byte boundary, which the header of a stored block after
  // them relies on.
  pieces_.push_back(piece.bytes);
}

std::vector<std::string_view> GzipWriter::finish() {
  // An empty final block with fixed codes, then CRC-32 and length modulo 2^32.
  std::string tail("\x03\x00", 2);
  tail += little_endian32(crc_);
  tail += little_endian32(static_cast<std::uint32_t>(size_ & 0xFFFFFFFFu));
  pieces_.push_back(own(std::move(tail)));
  // Moves the list out, so finish is called once; views of the writer's own bytes still point into
  // owned_.
  return std::move(pieces_);
}

}  // namespace korvel::http
