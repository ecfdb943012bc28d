#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "http/message.h"

namespace korvel::http {

// Reads one request from the bytes of a connection as they arrive, whatever
// their split: the head up to CR LF CR LF (at most kMaxHead bytes buffered
// without it), then the body up to its announced length and the limit the
// service chose once it saw the head. Holds no socket: the server feeds it.
//
// What it holds, whatever the bytes and their split: while reading a head,
// a buffer of at most kMaxHead + 1 bytes; once the head is read, that buffer
// is given back and the request keeps its request line and each kept header
// (the bearer token included) in at most kMaxLine bytes each (a longer one
// is refused as a head too long is), and a body of at most the limit chosen
// (its first bytes may be one read more, until the limit is known).
class RequestReader {
 public:
  enum class Status {
    NeedMore,   // keep reading
    HeadReady,  // the head is parsed: call body_limit(), then go on
    Complete,   // the request is whole
    Reject,     // the head grew past the limit: close without an answer
  };
  // `kept`: the header names kept besides the two the core reads; it
  // outlives the reader.
  explicit RequestReader(std::span<const std::string> kept = {}) : kept_(kept) {}
  Status feed(std::string_view bytes);
  // Sets the most body bytes read for this request (after HeadReady); the
  // status tells whether the bytes already held complete it.
  Status body_limit(std::size_t limit);
  // The peer stopped sending (end of stream, an idle time-out): a request
  // whose head is read is processed with the body as received.
  bool head_read() const { return head_read_; }
  // The request is complete as announced and no byte past it arrived:
  // closing after the answer cannot reset the connection.
  bool read_whole() const {
    return head_read_ && !surplus_ && request_.body.size() == wanted_ && request_.content_length == wanted_;
  }
  Request& request() { return request_; }
  // Bytes of text held on the heap by the reader and its request.
  std::size_t held_bytes() const;

 private:
  Status body_status();
  std::span<const std::string> kept_;
  std::string buffer_;
  std::size_t searched_ = 0;
  bool head_read_ = false;
  std::size_t wanted_ = 0;
  bool surplus_ = false;  // bytes past the request arrived
  Request request_;
};

}  // namespace korvel::http
