#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// gzip answers assembled from pieces compressed once. A large text that many
// answers share (a published table) is deflated once, on its own; an answer
// then joins such pieces with its own few bytes, which travel in stored
// (uncompressed) blocks, into one gzip member whose checksum is combined from
// the pieces' own. No answer compresses anything.
namespace korvel::http {

// A text deflated on its own: raw deflate blocks ending on a byte boundary
// with no final block, so that other blocks may follow; with the text's
// CRC-32 and length for the gzip trailer.
struct DeflatedText {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

DeflatedText deflate_text(std::string_view text);

// A text's deflated form, made by the first caller and kept; whether it is
// made can be asked without waiting, so that a caller that must not wait
// (an I/O thread) leaves the work to another. The form is an object of its
// own, so that an answer writing it may keep it without keeping the text.
class DeflatedOnce {
 public:
  template <class Text>
  const DeflatedText& get(Text text) const {
    std::call_once(once_, [&] {
      deflated_ = std::make_shared<const DeflatedText>(deflate_text(text()));
      ready_.store(true, std::memory_order_release);
    });
    return *deflated_;
  }
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // The deflated form once made; null before.
  std::shared_ptr<const DeflatedText> shared() const { return ready() ? deflated_ : nullptr; }

 private:
  mutable std::once_flag once_;
  mutable std::shared_ptr<const DeflatedText> deflated_;
  mutable std::atomic<bool> ready_{false};
};

// Whether an Accept-Encoding value accepts gzip ("gzip" or "*" without q=0).
bool accepts_gzip(std::string_view accept_encoding);

// One gzip member built piece by piece. The pieces it returns point into the
// deflated texts given to it (which the caller keeps alive) and into the
// writer's own bytes (which the writer keeps: hold the writer as long as the
// pieces).
class GzipWriter {
 public:
  GzipWriter();
  // Bytes sent in stored blocks: an answer's own few bytes.
  void plain(std::string_view text);
  // A text deflated beforehand, sent as it is.
  void deflated(const DeflatedText& piece);
  // Closes the member (final block and trailer); returns every piece, in order.
  std::vector<std::string_view> finish();

 private:
  std::string& own(std::string bytes);
  std::deque<std::string> owned_;  // stable addresses as it grows
  std::vector<std::string_view> pieces_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
};

}  // namespace korvel::http
