/*
 * Picks the answer for a path: the site's entry document, or an embedded file with the site's
 * header lines, or a plain 404 without them.
 */
#include "http/static_files.h"

#include "assets/lookup.h"

namespace korvel::http {

Response text_answer(int status, std::string body, std::string content_type) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(body);
  return response;
}

Response embedded_file(std::string_view path, const StaticSite& site) {
  auto asset = assets::lookup(path);
  if (!asset) return text_answer(404, "Not Found", site.not_found_type);
  Response response;
  response.content_type = std::move(asset->mime);
  // Written from the program's own bytes, never copied per request.
  response.tail = {asset->bytes};
  response.keep = std::move(asset->keep);
  // A prefix test, so a type with parameters after "text/html" matches too; it reads the response
  // because the asset's own string was moved away.
  if (response.content_type.rfind("text/html", 0) == 0) {
    response.extra_headers.insert(response.extra_headers.end(), site.html_headers.begin(), site.html_headers.end());
  }
  response.extra_headers.insert(response.extra_headers.end(), site.file_headers.begin(), site.file_headers.end());
  return response;
}

Response static_file(const std::string& path, const StaticSite& site) {
  const std::size_t slash = path.rfind('/');
  const std::string_view last = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  // "/a.b/c" gives "c" and the entry document, "/app.js" goes to the lookup. An unset
  // is_entry_path is skipped, but entry_document must be set: calling an empty std::function
  // throws.
  if (path == "/" || last.find('.') == std::string_view::npos || (site.is_entry_path && site.is_entry_path(path))) {
    return site.entry_document();
  }
  return embedded_file(path, site);
}

}  // namespace korvel::http
