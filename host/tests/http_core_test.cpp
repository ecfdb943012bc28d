/*
 * Checks the HTTP core first as plain functions, then through a running team server. The parsing
 * tests feed text to parse_head, the small decoders and RequestReader, including how much memory a
 * reader holds while bytes arrive. The later tests start a server on a prepared snapshot, send raw
 * requests and compare whole answers byte for byte. The helpers at the top build those expected
 * answers, so a change to a header or to the header order has to be made there too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app.h"
#include "assets/lookup.h"
#include "http/message.h"
#include "http/reader.h"
#include "http/text.h"
#include "team_harness.h"

namespace korvel::team::testing {
namespace {

// Header order and spacing are part of the expectation, because callers compare complete answers
// as strings. This is what http::serialize gives; the lines the team server adds come from
// served().
std::string answer_head(int status, const std::string& reason, const std::string& type, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The length is body.size(), which counts bytes: "é" counts for 2.
std::string text_answer(int status, const std::string& reason, const std::string& body) {
  return answer_head(status, reason, "text/plain", body.size()) + body;
}

// An answer as the team server sends it: read as the type it names, and a
// page under the interface's policy.
std::string served(const std::string& answer) {
  // An empty answer stands for a connection closed without a word. It has no head to insert into,
  // and the find below would return npos.
  if (answer.empty()) return answer;
  const std::string end_of_head = "Connection: close\r\n";
  std::string lines = "X-Content-Type-Options: nosniff\r\n";
  if (answer.find("Content-Type: text/html") != std::string::npos) {
    lines += std::string("Content-Security-Policy: ") + kContentSecurityPolicy + "\r\n";
  }
  std::string out = answer;
  // The added lines go right after the Connection line, which is the last of the head, and so land
  // before the blank line.
  out.insert(out.find(end_of_head) + end_of_head.size(), lines);
  return out;
}

// The lookup result is dereferenced directly, so index.html must be among the embedded assets.
std::string index_bytes() { return std::string(assets::lookup("index.html")->bytes); }

// The page served for the application's routes: the embedded index with a marker inserted just
// before </head>. The length is taken after the insertion, since it must count the marker as well.
std::string entry_answer() {
  std::string document = index_bytes();
  const std::string marker = "<meta name=\"korvel-wifi-host\" content=\"1\" />";
  auto at = document.find("</head>");
  EXPECT_NE(at, std::string::npos);
  document.insert(at, marker);
  return answer_head(200, "OK", "text/html; charset=utf-8", document.size()) + document;
}

// The index as it is embedded, without the marker; this is what a request naming index.html itself
// receives.
std::string plain_index_answer() {
  return answer_head(200, "OK", "text/html; charset=utf-8", index_bytes().size()) + index_bytes();
}

TEST(HttpParse, RequestLineAndHeaders) {
  // The line without a colon is skipped, not refused. Header names match in any case with spaces
  // around them, and the spaces on both sides of the token are dropped, so the bearer is exactly
  // "abc".
  http::Request r = http::parse_head(
      "GET /api/wifi/salt?identifiant=a%20b&x HTTP/1.1\r\nHost: x\r\nno colon here\r\n"
      "  AUTHORIZATION :  Bearer    abc  \r\ncontent-length: +12\r\n\r\n");
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.path, "/api/wifi/salt");
  EXPECT_EQ(r.query, "identifiant=a%20b&x");
  EXPECT_EQ(r.bearer, "abc");
  EXPECT_EQ(r.content_length, 12u);

  // No question mark leaves the query without a value, while a bare "?" gives an empty one; the
  // two must stay distinct.
  EXPECT_FALSE(http::parse_head("GET /a HTTP/1.1\r\n\r\n").query.has_value());
  EXPECT_EQ(http::parse_head("GET /a? HTTP/1.1\r\n\r\n").query, "");
  // Missing parts of the request line become empty strings instead of an error.
  EXPECT_EQ(http::parse_head("GET\r\n\r\n").path, "");
  EXPECT_EQ(http::parse_head("\r\n\r\n").method, "");
  // Lines may end with a bare LF.
  EXPECT_EQ(http::parse_head("POST /x HTTP/1.1\nContent-Length: 3\n\r\n").content_length, 3u);
}

// A head of thousands of short headers (some of them broken UTF-8) leaves a
// request holding only what the service reads.
TEST(HttpParse, OnlyTheHeadersTheServiceReadsAreKept) {
  std::string head = "POST /x HTTP/1.1\r\n";
  // Fills the head with about 60,000 bytes of headers nobody asked for, while staying under the
  // size at which the reader rejects it.
  for (int i = 0; head.size() < 60000; ++i) head += "h" + std::to_string(i) + ":\xff\xfe\r\n";
  // X-Cle comes twice in different case: one entry is kept, with the later value and its spaces
  // trimmed. The four bytes after the blank line belong to the body.
  head += "X-Cle: secret\r\nx-cle:  dernier \r\nContent-Length: 4\r\nX-Autre: a\r\n\r\nbody";
  const std::vector<std::string> kept = {"x-cle"};
  http::RequestReader reader(kept);
  ASSERT_EQ(reader.feed(head), http::RequestReader::Status::HeadReady);
  const http::Request& request = reader.request();
  ASSERT_EQ(request.headers.size(), 1u);
  ASSERT_NE(request.header("x-cle"), nullptr);
  EXPECT_EQ(*request.header("x-cle"), "dernier");
  EXPECT_EQ(request.header("x-autre"), nullptr);
  EXPECT_EQ(request.header("h1"), nullptr);
  EXPECT_EQ(request.content_length, 4u);
  EXPECT_EQ(request.body, "body");
  // Without names asked for, nothing is kept at all; the two the core reads
  // still count.
  const http::Request bare = http::parse_head(head.substr(0, head.size() - 4));
  // The bare request was parsed from the head less its last four bytes, "body". Content-Length is
  // still read because it goes into its own field and not into the kept headers.
  EXPECT_TRUE(bare.headers.empty());
  EXPECT_EQ(bare.content_length, 4u);
  // However many names a service asks for, at most kMaxKeptHeaders are kept.
  std::vector<std::string> many;
  std::string wide = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 20; ++i) {
    many.push_back("k" + std::to_string(i));
    wide += "k" + std::to_string(i) + ": v\r\n";
  }
  // All 20 names are both asked for and sent, so only the cap can hold the number down.
  EXPECT_EQ(http::parse_head(wide + "\r\n", many).headers.size(), http::kMaxKeptHeaders);
}

// Whatever a head holds and however its bytes are split, a reader holds at
// most kMaxHead + 1 bytes while the head comes, then only the texts it keeps
// (each at most kMaxLine) and the body up to its limit.
TEST(HttpParse, AReaderHoldsNoMoreThanItsBound) {
  using Status = http::RequestReader::Status;
  const std::string start = "GET / HTTP/1.1\r\nX-Remplissage: ";
  // The filler brings the text to exactly kMaxHead bytes with no blank line, the longest
  // unfinished head that still gets NeedMore.
  const std::string unfinished = start + std::string(http::kMaxHead - start.size(), 'a');
  std::string short_headers = "POST /x HTTP/1.1\r\n";
  // Each broken byte becomes a three-byte replacement character, so these 5-byte lines would take
  // more room decoded than received if the reader stored them.
  for (int i = 0; i < 8000; ++i) short_headers += "h:\xff\r\n";
  short_headers += "X-Cle: v\r\nContent-Length: 4\r\n\r\nbody";
  const std::string broken = std::string(3000, '\xff');  // 9,000 bytes once decoded
  // One byte over the limit, the smallest excess that has to be refused in a bearer, a path or a
  // query.
  const std::string long_text = std::string(http::kMaxLine + 1, 'a');
  const std::string near_line = std::string(http::kMaxLine - 100, 'a');
  // The texts of a head read with one kept name: request line, bearer, the
  // kept value, and the body's first bytes.
  const std::size_t kept_bound = 3 * http::kMaxLine + 1024;
  struct Case {
    const char* name;
    std::string bytes;
    // How many bytes go into each feed. The same head must end the same way however it is split,
    // down to one byte at a time.
    std::size_t piece;
    Status status;
    std::size_t after;  // held once the last piece is fed
  };
  const std::vector<Case> cases = {
      {"a head one byte under the limit, byte by byte", unfinished, 1, Status::NeedMore, http::kMaxHead + 1},
      {"the same in reads of 4 KiB", unfinished, http::kReadChunk, Status::NeedMore, http::kMaxHead + 1},
      {"the same in odd pieces", unfinished, 3001, Status::NeedMore, http::kMaxHead + 1},
      {"a head past the limit in one piece", unfinished + std::string(40000, 'a'), 200000, Status::Reject,
       http::kMaxHead + 1},
      {"a head past the limit, byte by byte", unfinished + "aa", 1, Status::Reject, http::kMaxHead + 1},
      {"8,000 short headers of broken bytes", short_headers, 7, Status::HeadReady, kept_bound},
      {"8,000 short headers in one piece", short_headers, 200000, Status::HeadReady, kept_bound},
      {"a kept header just under the line limit", "GET / HTTP/1.1\r\nX-Cle: " + near_line + "\r\n\r\n", 4096,
       Status::HeadReady, kept_bound},
      {"a kept header of broken bytes past the line limit", "GET / HTTP/1.1\r\nX-Cle: " + broken + "\r\n\r\n", 4096,
       Status::Reject, http::kMaxHead + 1},
      {"a bearer past the line limit", "GET / HTTP/1.1\r\nAuthorization: Bearer " + long_text + "\r\n\r\n", 4096,
       Status::Reject, http::kMaxHead + 1},
      {"a path past the line limit", "GET /" + long_text + " HTTP/1.1\r\n\r\n", 4096, Status::Reject,
       http::kMaxHead + 1},
      {"a query past the line limit", "GET /?" + long_text + " HTTP/1.1\r\n\r\n", 4096, Status::Reject,
       http::kMaxHead + 1},
      {"a header skipped however long", "GET / HTTP/1.1\r\nX-Autre: " + broken + long_text + "\r\n\r\n", 4096,
       Status::HeadReady, kept_bound},
  };
  // Only x-cle is kept, so an overlong X-Cle is a rejection while an even longer X-Autre is passed
  // over.
  const std::vector<std::string> kept = {"x-cle"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::RequestReader reader(kept);
    Status status = Status::NeedMore;
    std::size_t most = 0;
    // Stops at the first status other than NeedMore, so a rejected reader is not fed again. substr
    // shortens the last piece by itself.
    for (std::size_t at = 0; at < c.bytes.size() && status == Status::NeedMore; at += c.piece) {
      status = reader.feed(std::string_view(c.bytes).substr(at, c.piece));
      // Measured after each feed, because a peak in the middle of the head would not show in the
      // final figure.
      most = std::max(most, reader.held_bytes());
    }
    EXPECT_EQ(status, c.status);
    EXPECT_LE(most, http::kMaxHead + 1);
    // Once the head is ready the raw bytes must have been let go, leaving only the kept texts;
    // before that, or on a rejection, the bound is the head buffer's.
    EXPECT_LE(reader.held_bytes(), c.after);
  }
  // A body comes byte by byte up to a limit below its announced length: it
  // never holds more than that limit.
  for (const std::size_t limit : {std::size_t{70000}, std::size_t{8192}, std::size_t{5}}) {
    SCOPED_TRACE(limit);
    http::RequestReader reader;
    // Two body bytes arrive together with the head and count towards the limit: with a limit of 5,
    // three more single bytes complete the body.
    ASSERT_EQ(reader.feed("POST /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\nab"), Status::HeadReady);
    // The limit is set after the head is ready and before more of the body is fed. The returned
    // status already takes the bytes in hand into account.
    Status status = reader.body_limit(limit);
    for (int i = 0; status == Status::NeedMore; ++i) status = reader.feed("x");
    EXPECT_EQ(status, Status::Complete);
    EXPECT_EQ(reader.request().body.size(), limit);
    // Capacity is checked besides size, since a string that grows by doubling could reserve well
    // beyond the limit. 15 is what libstdc++ and MSVC report for a string's built-in buffer, so a
    // limit of 5 cannot go lower.
    EXPECT_LE(reader.request().body.capacity(), std::max<std::size_t>(limit, 15));
  }
}

// Each accepted connection's address, as the per-address caps and limits
// count it: every part width and the extremes.
TEST(HttpParse, PeerAddressesAsDottedText) {
  // The highest byte is the first part: 0x0A000C64 splits into 0A, 00, 0C and 64, which is
  // 10.0.12.100.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0x00000000u, "0.0.0.0"},     {0x7F000001u, "127.0.0.1"},   {0xFFFFFFFFu, "255.255.255.255"},
      {0x0A000C64u, "10.0.12.100"}, {0xC0A80109u, "192.168.1.9"}, {0x630A6309u, "99.10.99.9"},
      {0x64000A01u, "100.0.10.1"},  {0xA9FE0000u, "169.254.0.0"},
  };
  for (const auto& [address, expected] : cases) EXPECT_EQ(text::dotted_quad(address), expected);
}

TEST(HttpParse, BearerForms) {
  struct Case {
    std::string value;
    std::string token;
  };
  // Only the spellings "Bearer" and "bearer" are taken here; other mixes of case give no token.
  // Spaces around the token go, but one inside it stays, as in "a b".
  for (const Case& c : std::vector<Case>{{"Bearer    abc  ", "abc"},
                                         {"bearer xyz", "xyz"},
                                         {"BEARER abc", ""},
                                         {"Bearer", ""},
                                         {"Bearer ", ""},
                                         {"Basic abc", ""},
                                         {"BeArer abc", ""},
                                         {"Bearer a b", "a b"}}) {
    EXPECT_EQ(http::parse_head("GET / HTTP/1.1\r\nAuthorization: " + c.value + "\r\n\r\n").bearer, c.token) << c.value;
  }
  // A later header replaces the token; a later malformed one leaves it.
  EXPECT_EQ(http::parse_head("GET / HTTP/1.1\r\nAuthorization: Bearer one\r\nauthorization: Bearer two\r\n\r\n").bearer,
            "two");
  EXPECT_EQ(http::parse_head("GET / HTTP/1.1\r\nAuthorization: Bearer one\r\nAuthorization: Basic x\r\n\r\n").bearer,
            "one");
}

TEST(HttpParse, ContentLength) {
  EXPECT_EQ(http::parse_content_length("17"), 17u);
  // A single leading plus is allowed. Anything else that is not a plain number, such as a minus
  // sign or an inner space, counts as 0, which means no body.
  EXPECT_EQ(http::parse_content_length("+17"), 17u);
  EXPECT_EQ(http::parse_content_length("abc"), 0u);
  EXPECT_EQ(http::parse_content_length("-5"), 0u);
  EXPECT_EQ(http::parse_content_length("+"), 0u);
  EXPECT_EQ(http::parse_content_length("++1"), 0u);
  EXPECT_EQ(http::parse_content_length("1 2"), 0u);
  EXPECT_EQ(http::parse_content_length("10000000"), 4194304u);
  // The largest 64-bit value still parses and is lowered to the 4 MiB cap. One more overflows and
  // counts as unreadable, so it gives 0 and not the cap.
  EXPECT_EQ(http::parse_content_length("18446744073709551615"), 4194304u);
  EXPECT_EQ(http::parse_content_length("18446744073709551616"), 0u);
  // Unlike the bearer token, a later unreadable length does replace an earlier good one.
  EXPECT_EQ(http::parse_head("POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: x\r\n\r\n").content_length, 0u);
}

TEST(HttpParse, PercentDecoding) {
  EXPECT_EQ(http::percent_decode("a%20b+c"), "a b c");
  EXPECT_EQ(http::percent_decode("%C3%A9t%C3%A9"), "été");
  // An escape without two hexadecimal digits is left as it stands.
  EXPECT_EQ(http::percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(http::percent_decode("%"), "%");
  // The first percent sign is followed by "%4", which is no escape, so it stays; reading resumes
  // at the second, where %41 gives A.
  EXPECT_EQ(http::percent_decode("%%41"), "%A");
  // Invalid UTF-8 is replaced after decoding, so an escaped byte is treated like a raw one.
  EXPECT_EQ(http::percent_decode("%ff"), "\xEF\xBF\xBD");
  // Escaped dots come out as real ones, so a check for ".." has to look at the decoded path.
  EXPECT_EQ(http::percent_decode("%2e%2E/"), "../");
}

TEST(HttpParse, InvalidUtf8IsReplaced) {
  // 0xC3 needs a continuation byte and "(" is not one: only the 0xC3 is replaced, and "(" is read
  // again as ordinary text.
  EXPECT_EQ(http::utf8_with_replacement("a\xC3(b"), "a\xEF\xBF\xBD(b");
  // A sequence cut short but valid so far becomes one replacement, not one per byte.
  EXPECT_EQ(http::utf8_with_replacement("\xF0\x9F\x98"), "\xEF\xBF\xBD");
  // These bytes would encode a surrogate. 0xA0 may not follow 0xED, so the sequence breaks at once
  // and each of the three bytes is replaced alone.
  EXPECT_EQ(http::utf8_with_replacement("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(http::parse_head("GET /\xFF\xFE HTTP/1.1\r\n\r\n").path, "/\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(HttpWrite, StatusLinesAndHeaderSet) {
  http::Response response;
  // 302 has no reason of its own: the number is kept and the text falls back to that of 500. A 204
  // is written with its body and length like the others.
  for (auto [status, reason] : std::vector<std::pair<int, std::string>>{{200, "OK"},
                                                                        {204, "No Content"},
                                                                        {400, "Bad Request"},
                                                                        {401, "Unauthorized"},
                                                                        {403, "Forbidden"},
                                                                        {404, "Not Found"},
                                                                        {405, "Method Not Allowed"},
                                                                        {409, "Conflict"},
                                                                        {302, "Internal Server Error"},
                                                                        {500, "Internal Server Error"}}) {
    response.status = status;
    response.body = "é";
    EXPECT_EQ(http::serialize(response), text_answer(status, reason, "é"));
  }
}

class HttpCoreTest : public TeamTest {
 protected:
  // The base set-up has to run first, and the snapshot must be complete before start(), which is
  // given the state the server works from.
  void SetUp() override {
    TeamTest::SetUp();
    Json snapshot = base_snapshot();
    // The active code 123456 belongs to c-yao, which is why joining with it answers with the
    // identifier yao.
    snapshot["invitations"] = {{{"code", "123456"}, {"statut", "active"}, {"collaborateur_id", "c-yao"}}};
    start(snapshot);
  }
};

TEST_F(HttpCoreTest, RawRequestsAndAnswers) {
  const std::string not_found = text_answer(404, "Not Found", "Not Found");
  const std::string not_allowed = text_answer(405, "Method Not Allowed", "Method Not Allowed");
  // The keys are in alphabetical order, as the answer writes them; the comparison is on text, so
  // the order counts.
  const std::string join_ok =
      "{\"a_mot_de_passe\":true,\"identifiant\":\"yao\",\"nom_complet\":\"Nom yao\",\"ok\":true,"
      "\"premier_acces\":false,\"role\":\"operateur\",\"sel_hex\":\"5e1c-yao\"}";
  // Also the answer to a body that cannot be read. Lengths of "abc" or "-5", or none at all, count
  // as 0, so the code is not seen even though its bytes were sent.
  const std::string unknown_code = "{\"erreur\":\"Code d'invitation introuvable sur l'appareil maître.\",\"ok\":false}";
  const std::string json_type = "application/json; charset=utf-8";
  // Exactly 17 bytes. A length of 16 cuts the closing brace, which leaves invalid JSON and so an
  // unknown code.
  const std::string body = "{\"code\":\"123456\"}";
  struct Case {
    std::string request;
    // Written without the lines the team server adds; served() puts them in just before the
    // comparison. Empty means the connection closes with no answer.
    std::string answer;
  };
  // OPTIONS gets 204 whatever the target. Methods are case-sensitive, so "get" is refused with
  // 405. A GET on a path that is neither a file nor a known route gets the entry page, even under
  // /api/wifi, and HEAD receives the same bytes as GET. %69 decodes to "i", so that request finds
  // index.html itself. The last two heads grow to 70,000 bytes without ending and are dropped in
  // silence.
  const std::vector<Case> cases = {
      {"OPTIONS /api/wifi/mutate HTTP/1.1\r\nOrigin: http://evil\r\n\r\n", text_answer(204, "No Content", "")},
      {"OPTIONS * HTTP/1.1\r\n\r\n", text_answer(204, "No Content", "")},
      {"DELETE / HTTP/1.1\r\n\r\n", not_allowed},
      {"POST / HTTP/1.1\r\n\r\n", not_allowed},
      {"get / HTTP/1.1\r\n\r\n", not_allowed},
      {"post /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 17\r\n\r\n" + body, not_allowed},
      {"PUT /api/wifi/mutate HTTP/1.1\r\n\r\n", not_allowed},
      {"GET /assets/absent.js HTTP/1.1\r\n\r\n", not_found},
      {"GET /assets/../index.html HTTP/1.1\r\n\r\n", not_found},
      {"GET /assets/%2e%2e/index.html HTTP/1.1\r\n\r\n", not_found},
      {"GET /\xFF\xFE.js HTTP/1.1\r\n\r\n", not_found},
      {"GET / HTTP/1.1\r\n\r\n", entry_answer()},
      {"HEAD / HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /api/wifi/unknown HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /equipe HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /api/wifi/login HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /rejoindre-equipe?invite=123456 HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /rejoindre-equipe/x.y HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET /%zz HTTP/1.1\r\n\r\n", entry_answer()},
      {"GET\r\n\r\n", entry_answer()},
      {"GET /index.html HTTP/1.1\r\n\r\n", plain_index_answer()},
      {"GET /%69ndex.html?x=1 HTTP/1.1\r\n\r\n", plain_index_answer()},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 17\r\n\r\n" + body,
       answer_head(200, "OK", json_type, join_ok.size()) + join_ok},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: +17\r\n\r\n" + body,
       answer_head(200, "OK", json_type, join_ok.size()) + join_ok},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: abc\r\n\r\n" + body,
       answer_head(404, "Not Found", json_type, unknown_code.size()) + unknown_code},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: -5\r\n\r\n" + body,
       answer_head(404, "Not Found", json_type, unknown_code.size()) + unknown_code},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 16\r\n\r\n" + body,
       answer_head(404, "Not Found", json_type, unknown_code.size()) + unknown_code},
      {"POST /api/wifi/rejoindre HTTP/1.1\r\n\r\n" + body,
       answer_head(404, "Not Found", json_type, unknown_code.size()) + unknown_code},
      {"GET / HTTP/1.1\r\n" + std::string(70000, 'a'), ""},
      {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(raw_exchange(port_, c.request), served(c.answer)) << c.request.substr(0, 80);
  }
}

// Sends `request`, closes the sending side, and reads the whole answer.
std::string exchange_then_half_close(std::uint16_t port, const std::string& request) {
  const auto fd = korvel::testing::connect_from("127.0.0.1", port);
  // This text matches no expected answer, so a failed connection shows up as a failed comparison.
  if (fd == platform::kNoSocket) return "connexion impossible";
  korvel::testing::send_all(fd, request);
  // Closing only the sending side tells the server that nothing more will come, while the answer
  // can still be read. A full close here would lose it.
  korvel::testing::half_close(fd);
  std::string answer = korvel::testing::read_to_end(fd);
  platform::close_socket(fd);
  return answer;
}

TEST_F(HttpCoreTest, ShortBodyIsProcessedAsReceived) {
  // 100 bytes are announced but 17 arrive. The end of the stream stands in for the missing ones,
  // and what came is valid JSON.
  Answer answer = parse_answer(exchange_then_half_close(
      port_, "POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"code\":\"123456\"}"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json["identifiant"], "yao");
  // Here the text breaks off inside the code, so the JSON cannot be parsed and the code counts as
  // unknown.
  Answer truncated = parse_answer(exchange_then_half_close(
      port_, "POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"code\":\"1234"));
  EXPECT_EQ(truncated.status, 404);
  EXPECT_EQ(exchange_then_half_close(port_, "GET / HTTP/1.1\r\n"), "");
  // Only CR LF CR LF ends a head.
  EXPECT_EQ(exchange_then_half_close(port_, "GET / HTTP/1.1\nHost: x\n\n"), "");
}

TEST_F(HttpCoreTest, BodyIsCutAtFourMebibytes) {
  // Only a change with a valid session may carry a body this large.
  const std::string token = login("awa");
  // Texts of a record are at most 5000 characters: the body is many of them.
  std::string body =
      "{\"op_uuid\":\"op-big\",\"type\":\"upsert\",\"table\":\"contrats_nettoyage\",\"record\":{\"id\":\"big\"";
  // Each turn adds at most 4,011 bytes, so stopping at a margin of 4,030 always leaves more than
  // 19 for the closing member, which needs 11 besides its filler.
  for (int i = 0; body.size() + 4030 < 4194304; ++i) {
    body += ",\"p" + std::to_string(i) + "\":\"" + std::string(4000, 'p') + "\"";
  }
  body += ",\"fin\":\"";
  // The 3 bytes kept back are the closing quote and two braces. The filler is at most 4,019
  // characters, under the 5,000 allowed for one text.
  body += std::string(4194304 - body.size() - 3, 'f');
  body += "\"}}";
  ASSERT_EQ(body.size(), 4194304u);
  // The announced length is larger than the cap; what follows the first
  // 4 MiB would make the JSON invalid if it were read.
  Answer answer = send("POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer " + token +
                       "\r\nContent-Length: 10000000\r\n\r\n" + body + std::string(3000, 'x'));
  EXPECT_EQ(answer.status, 200) << answer.raw.substr(0, 200);
  // Getting the id back shows that the JSON was read whole and that the 3,000 bytes after it were
  // not taken in.
  EXPECT_EQ(answer.json["record"]["id"], "big");
}

TEST_F(HttpCoreTest, HeadThatStopsComingIsClosedAfterTheTimeOut) {
  const auto fd = korvel::testing::connect_from("127.0.0.1", port_);
  ASSERT_NE(fd, platform::kNoSocket);
  // The blank line is left out and the sending side stays open, so only the server's own time-out
  // can end the wait; this test therefore lasts several seconds.
  ASSERT_TRUE(korvel::testing::send_all(fd, "GET / HTTP/1.1\r\nHost: x\r\n"));
  // The server gives up after its 5-second read time-out, without a word.
  EXPECT_EQ(korvel::testing::read_to_end(fd), "");
  platform::close_socket(fd);
}

TEST_F(HttpCoreTest, StoppedServerClosesItsListener) {
  // Shows first that this port answers, so that the empty result below can be put down to the stop
  // command.
  EXPECT_EQ(parse_answer(raw_exchange(port_, "GET /api/wifi/info HTTP/1.1\r\n\r\n")).status, 200);
  command("arreter_serveur_wifi");
  EXPECT_EQ(raw_exchange(port_, "GET /api/wifi/info HTTP/1.1\r\n\r\n"), "");
}

}  // namespace
}  // namespace korvel::team::testing
