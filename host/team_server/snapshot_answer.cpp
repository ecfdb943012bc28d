#include "team_server/snapshot_answer.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "http/gzip.h"
#include "http/text.h"
#include "team_server/answers.h"
#include "team_server/changes.h"

namespace korvel::team {

bool names_tag(std::string_view if_none_match, std::string_view tag) {
  while (true) {
    const std::size_t comma = if_none_match.find(',');
    const std::string trimmed = text::trim(if_none_match.substr(0, comma));
    std::string_view item = trimmed;
    if (item == "*") return true;
    if (item.substr(0, 2) == "W/") item.remove_prefix(2);
    if (item == tag) return true;
    if (comma == std::string_view::npos) return false;
    if_none_match.remove_prefix(comma + 1);
  }
}

std::variant<http::Response, ApiError> snapshot_answer(const http::Request& request, TeamCore& core) {
  Json account;
  std::uint64_t revision = 0;
  std::string tag;
  bool current = false;
  std::optional<Delta> delta;
  PublishedView published;
  const std::string* if_none_match = request.header("if-none-match");
  const std::string since = http::query_value(request.query, "depuis");
  {
    std::lock_guard guard(core.lock);
    auto checked = check_session(core.state, request.bearer, core.now());
    if (auto* error = std::get_if<ApiError>(&checked)) return *error;
    account = std::get<AcceptedSession>(checked).account;
    revision = core.state.revision;
    tag = "\"" + checkpoint(core.state) + "\"";
    current = if_none_match && names_tag(*if_none_match, tag);
    if (!current) {
      if (auto from = since.empty() ? std::nullopt : checkpoint_revision(core.state, since)) {
        delta = delta_since(core.state.changes, *from);
      }
      published = published_view(core.state, account);
    }
  }
  http::Response response;
  response.content_type = kJsonType;
  response.extra_headers = {{"ETag", tag}, {"Vary", "Accept-Encoding"}};
  if (current) {
    response.status = 304;
    return response;
  }
  // The view holds the tables as published when the lock was taken, with
  // their parsed records; if the state replaced them meanwhile, the view is
  // their last holder, and freeing them (hundreds of thousands of small
  // blocks for a large company) is the state writer's work, not this I/O
  // thread's. Most often the state still publishes them, and the view is let
  // go of here without waking the writer: waking it in the middle of every
  // whole answer made the phones' whole reads measurably slower on a
  // two-core machine. The answer itself keeps only the texts it writes.
  const auto view = core.viewed_off_io(std::move(published));
  const std::string account_text = dump(public_account(account));
  if (delta) {
    response.body = delta_answer(account_text, revision, *delta, *view->structure_text);
    return response;
  }
  // The published part (megabytes for a large company) is written straight
  // from shared texts that never change, without the lock and without a
  // copy; each table's text (and its compressed form) was made once, off
  // the I/O threads.
  const std::string head = "{\"compte\":" + account_text + ",\"ok\":true,\"revision\":" + std::to_string(revision);
  const std::string* accept_encoding = request.header("accept-encoding");
  if (accept_encoding && http::accepts_gzip(*accept_encoding)) {
    response.extra_headers.emplace_back("Content-Encoding", "gzip");
    if (gzip_ready(*view)) {
      response.tail = published_gzip_pieces(head, *view, response.keep);
      response.keep = core.kept_off_io(std::move(response.keep));
      return response;
    }
    // A table changed or published since the last gzip answer is not
    // deflated yet: the answer is held while the state writer deflates it
    // (ahead of its background work), then assembled as above.
    response.defer = [&core, view](std::function<void()> resume) {
      core.writer.post([&core, view, resume = std::move(resume)] {
        try {
          core.complete_published(*view);
        } catch (...) {
          // Out of memory: the answer is resumed all the same and says 500.
        }
        resume();
      });
    };
    response.complete = [&core, head, view](http::Response& answer) {
      if (!gzip_ready(*view)) throw std::runtime_error("texte compressé manquant");
      answer.tail = published_gzip_pieces(head, *view, answer.keep);
      answer.keep = core.kept_off_io(std::move(answer.keep));
    };
    return response;
  }
  response.body = head;
  response.tail = published_pieces(*view, response.keep);
  // The texts this answer holds may be replaced while it is written: the
  // answer that lets go of them last must not free them on its I/O thread.
  response.keep = core.kept_off_io(std::move(response.keep));
  return response;
}

}  // namespace korvel::team
