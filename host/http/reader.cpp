#include "http/reader.h"

#include <algorithm>

namespace korvel::http {

namespace {

// Appends `bytes`, doubling the capacity as a string does, but never past
// `most` (unless the bytes themselves need more): how the bytes were split
// cannot make the text hold more than the reader allows. A fresh string is
// reserved because growing one in place may double it whatever is asked.
void append_within(std::string& text, std::string_view bytes, std::size_t most) {
  const std::size_t needed = text.size() + bytes.size();
  if (needed > text.capacity()) {
    std::string grown;
    grown.reserve(std::max(needed, std::min(most, 2 * text.capacity())));
    grown.append(text);
    text.swap(grown);
  }
  text.append(bytes);
}

// The bytes a text holds on the heap: none while it is short enough to be
// held inside the string itself.
std::size_t held(const std::string& text) { return text.capacity() >= sizeof(std::string) ? text.capacity() : 0; }

// A text of the request line or a kept header past kMaxLine: the head is
// refused as one past kMaxHead is.
bool holds_a_long_line(const Request& request) {
  if (request.method.size() + request.path.size() + (request.query ? request.query->size() : 0) > kMaxLine) {
    return true;
  }
  if (request.bearer.size() > kMaxLine) return true;
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [](const auto& header) { return header.second.size() > kMaxLine; });
}

}  // namespace

RequestReader::Status RequestReader::feed(std::string_view bytes) {
  if (head_read_) {
    const std::size_t room = wanted_ > request_.body.size() ? wanted_ - request_.body.size() : 0;
    if (bytes.size() > room) surplus_ = true;
    append_within(request_.body, bytes.substr(0, room), wanted_);
    return body_status();
  }
  // One byte past kMaxHead is enough to know the head is too long: nothing
  // further is buffered.
  const std::string_view taken = bytes.substr(0, kMaxHead + 1 - buffer_.size());
  append_within(buffer_, taken, kMaxHead + 1);
  // Only the new bytes (and the three before them) can complete the marker.
  const std::size_t end = buffer_.find("\r\n\r\n", searched_ >= 3 ? searched_ - 3 : 0);
  searched_ = buffer_.size();
  if (end == std::string::npos) return buffer_.size() > kMaxHead ? Status::Reject : Status::NeedMore;
  const std::size_t head_size = end + 4;
  request_ = parse_head(std::string_view(buffer_).substr(0, head_size), kept_);
  if (holds_a_long_line(request_)) {
    request_ = Request();
    return Status::Reject;
  }
  head_read_ = true;
  wanted_ = static_cast<std::size_t>(std::min<std::uint64_t>(request_.content_length, kMaxBody));
  // The body's first bytes: what followed the head in the buffer, then what
  // was not buffered.
  const std::string_view after_head = std::string_view(buffer_).substr(head_size);
  const std::string_view rest = bytes.substr(taken.size());
  if (after_head.size() + rest.size() > wanted_) surplus_ = true;
  const std::string_view first = after_head.substr(0, wanted_);
  request_.body.reserve(std::min(wanted_, after_head.size() + rest.size()));
  request_.body.append(first);
  request_.body.append(rest.substr(0, wanted_ - first.size()));
  std::string().swap(buffer_);
  return Status::HeadReady;
}

RequestReader::Status RequestReader::body_limit(std::size_t limit) {
  const std::uint64_t wanted = std::min<std::uint64_t>(request_.content_length, limit);
  wanted_ = static_cast<std::size_t>(wanted);
  return body_status();
}

RequestReader::Status RequestReader::body_status() {
  if (request_.body.size() < wanted_) return Status::NeedMore;
  if (request_.body.size() > wanted_) {
    // Cut to a lower limit than the bytes already held: what was held
    // beyond it is given back.
    surplus_ = true;
    request_.body.resize(wanted_);
    request_.body.shrink_to_fit();
  }
  return Status::Complete;
}

std::size_t RequestReader::held_bytes() const {
  std::size_t total = held(buffer_) + held(request_.method) + held(request_.path) + held(request_.bearer) +
                      held(request_.peer) + held(request_.body) +
                      request_.headers.capacity() * sizeof(decltype(request_.headers)::value_type);
  if (request_.query) total += held(*request_.query);
  for (const auto& [name, value] : request_.headers) total += held(name) + held(value);
  return total;
}

}  // namespace korvel::http
