#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/message.h"

// The interface files embedded in the program, answered to GET and HEAD by
// every server of the host (the team server, browser mode).
namespace korvel::http {

struct StaticSite {
  // Paths answered with the entry document whatever their last segment;
  // "/" and every path whose last segment has no "." always are.
  std::function<bool(std::string_view path)> is_entry_path;
  // The answer for those paths.
  std::function<Response()> entry_document;
  // Header lines added to every file answer, and to HTML files only.
  std::vector<std::pair<std::string, std::string>> file_headers;
  std::vector<std::pair<std::string, std::string>> html_headers;
  // Of the 404 "Not Found" answer.
  std::string not_found_type = "text/plain";
};

// The embedded file at `path` (200, its MIME type, its bytes written without
// a copy), the entry document, or 404 "Not Found".
Response static_file(const std::string& path, const StaticSite& site);

// The embedded file at `path` with the site's headers, or 404 "Not Found".
Response embedded_file(std::string_view path, const StaticSite& site);

// A plain-text answer.
Response text_answer(int status, std::string body, std::string content_type = "text/plain");

}  // namespace korvel::http
