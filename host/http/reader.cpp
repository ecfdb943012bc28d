#include "http/reader.h"

#include <algorithm>

namespace korvel::http {

RequestReader::Status RequestReader::feed(std::string_view bytes) {
  if (head_read_) {
    const std::size_t room = wanted_ > request_.body.size() ? wanted_ - request_.body.size() : 0;
    if (bytes.size() > room) surplus_ = true;
    request_.body.append(bytes.substr(0, room));
    return body_status();
  }
  buffer_.append(bytes);
  // Only the new bytes (and the three before them) can complete the marker.
  const std::size_t end = buffer_.find("\r\n\r\n", searched_ >= 3 ? searched_ - 3 : 0);
  searched_ = buffer_.size();
  if (end == std::string::npos) return buffer_.size() > kMaxHead ? Status::Reject : Status::NeedMore;
  const std::size_t head_size = end + 4;
  request_ = parse_head(std::string_view(buffer_).substr(0, head_size), kept_);
  request_.body = buffer_.substr(head_size);
  buffer_.clear();
  buffer_.shrink_to_fit();
  head_read_ = true;
  wanted_ = static_cast<std::size_t>(std::min<std::uint64_t>(request_.content_length, kMaxBody));
  return Status::HeadReady;
}

RequestReader::Status RequestReader::body_limit(std::size_t limit) {
  const std::uint64_t wanted = std::min<std::uint64_t>(request_.content_length, limit);
  wanted_ = static_cast<std::size_t>(wanted);
  return body_status();
}

RequestReader::Status RequestReader::body_status() {
  if (request_.body.size() < wanted_) return Status::NeedMore;
  if (request_.body.size() > wanted_) surplus_ = true;
  request_.body.resize(wanted_);
  return Status::Complete;
}

}  // namespace korvel::http
