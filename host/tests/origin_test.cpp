// What a page of another site could make a browser send: a Host naming
// another computer (DNS rebinding), a cross-site post, a body that is not
// JSON; and the headers every answer carries.
#include "http/origin.h"

#include <gtest/gtest.h>

#include "app.h"
#include "platform/sockets.h"
#include "shell/browser_mode.h"
#include "team_harness.h"

namespace korvel::team::testing {
namespace {

// A host passes once its port, a trailing dot and the case of its letters are set aside: a numeric
// IPv4 address, an IPv6 one in brackets, localhost or a name under it, this computer's name, alone
// or with .local, or a name given to add().
TEST(HostNames, OnlyThisComputersNames) {
  http::HostNames names;
  names.add("Equipe.Test");
  const std::string own = platform::machine_name();
  ASSERT_FALSE(own.empty());
  for (const std::string& host :
       {std::string("127.0.0.1"), std::string("127.0.0.1:47820"), std::string("192.168.1.20:47820"),
        std::string("[::1]:47819"), std::string("localhost:47819"), std::string("LOCALHOST"),
        std::string("korvel.localhost"), std::string("equipe.test:47820"), std::string("EQUIPE.TEST."), own,
        own + ":47820", own + ".local:47820"}) {
    EXPECT_TRUE(names.allows(host)) << host;
  }
  // Near misses: three or five numbers, 256 where 255 is the most, a good name used as the start
  // of a longer one, text after the bracket, a letter before the machine's name. An empty host is
  // refused too.
  for (const std::string& host :
       {std::string(""), std::string("evil.example"), std::string("evil.example:47820"), std::string("1.2.3"),
        std::string("1.2.3.4.5"), std::string("256.1.1.1"), std::string("127.0.0.1.evil.example"),
        std::string("localhost.evil.example"), std::string("equipe.test.evil.example"), std::string("[::1]x"),
        own + ".evil.example", "x" + own}) {
    EXPECT_FALSE(names.allows(host)) << host;
  }
  EXPECT_FALSE(http::HostNames().allows("equipe.test")) << "only once added";
}

class OriginTest : public TeamTest {
 protected:
  void SetUp() override {
    TeamTest::SetUp();
    server_->allow_host_name("equipe.test");
    start();
  }
  Answer get(const std::string& path, const std::string& host) {
    return send("GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
  }
  // The headers must be whole lines, each with its line break, since Content-Length follows
  // directly. The code matches no invitation, so 404 means that the request got past the origin
  // checks to the handler.
  Answer join(const std::string& headers) {
    const std::string body = "{\"code\":\"000000\"}";
    return send("POST /api/wifi/rejoindre HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                "\r\n\r\n" + body);
  }
};

TEST_F(OriginTest, TheTeamServerAnswersOnlyToThisComputersNames) {
  for (const char* path : {"/api/wifi/info", "/api/wifi/salt?identifiant=yao", "/", "/index.html"}) {
    Answer rebound = get(path, "evil.example:" + std::to_string(port_));
    EXPECT_EQ(rebound.status, 421) << path;
    EXPECT_EQ(rebound.json["erreur"], "Adresse refusée : ce serveur ne répond qu'aux adresses de cet ordinateur.");
    EXPECT_EQ(rebound.body.find("Net Éclat"), std::string::npos);
    EXPECT_EQ(get(path, "equipe.test:" + std::to_string(port_)).status, 200) << path;
    EXPECT_EQ(get(path, platform::machine_name()).status, 200) << path;
  }
  EXPECT_EQ(join("Host: evil.example\r\nContent-Type: application/json\r\n").status, 421);
}

TEST_F(OriginTest, APostFromAnotherSiteOrNotInJsonIsRefused) {
  const std::string here = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    std::string headers;
    int status;
  };
  // 404 is the passing result here. A missing Content-Type passes, and so does a missing Host (the
  // last case); the JSON type is matched without regard to case or charset. An Origin of null is
  // refused like a foreign site.
  const Case cases[] = {
      {here + "Content-Type: text/plain;charset=UTF-8\r\n", 415},
      {here + "Content-Type: application/x-www-form-urlencoded\r\n", 415},
      {here + "Content-Type: multipart/form-data; boundary=x\r\n", 415},
      {here + "Origin: http://evil.example\r\n", 403},
      {here + "Origin: http://evil.example\r\nContent-Type: application/json\r\n", 403},
      {here + "Origin: null\r\n", 403},
      {here + "Origin: http://127.0.0.1:" + std::to_string(port_) +
           "\r\nContent-Type: Application/JSON; charset=utf-8\r\n",
       404},
      {here + "Content-Type: application/json\r\n", 404},
      {"", 404},
  };
  for (const Case& c : cases) {
    Answer answer = join(c.headers);
    EXPECT_EQ(answer.status, c.status) << c.headers;
    EXPECT_FALSE(answer.json.value("erreur", "").empty()) << c.headers;
  }
  // Refused ones are not counted as wrong codes: the address is not held up.
  EXPECT_EQ(join(here).status, 404);
}

// Finds a header by its exact spelling, anchored on the preceding line break so that the tail of a
// longer header name does not match. An absent header and an empty one both give an empty text.
std::string header_value(const std::string& head, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const std::size_t at = head.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  // On a last line without a line break, find() gives npos and the count becomes huge, which
  // substr() cuts to what is left.
  return head.substr(from, head.find("\r\n", from) - from);
}

TEST_F(OriginTest, EveryAnswerIsReadAsItsTypeAndNoPageIsFramed) {
  const std::string here = "127.0.0.1:" + std::to_string(port_);
  // The snapshot is asked without a session, so the headers of a refusal are checked as well.
  for (const char* path : {"/", "/index.html", "/favicon.svg", "/api/wifi/info", "/api/wifi/snapshot"}) {
    Answer answer = get(path, here);
    EXPECT_EQ(header_value(answer.head, "X-Content-Type-Options"), "nosniff") << path;
    const std::string policy = header_value(answer.head, "Content-Security-Policy");
    if (answer.head.find("Content-Type: text/html") != std::string::npos) {
      EXPECT_EQ(policy, kContentSecurityPolicy) << path;
      EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << path;
    } else {
      EXPECT_EQ(policy, "") << path;
    }
  }
  EXPECT_EQ(header_value(get("/", "evil.example").head, "X-Content-Type-Options"), "nosniff");
}

TEST(BrowserModeOrigin, BrowserModeAnswersOnlyThisComputersPages) {
  TempDir home;
  // Declared before the app, so it is destroyed after it: the app's whole life is spent with
  // Documents in the temporary folder.
  korvel::testing::ScopedDocuments documents{home.path()};
  auto app = create_app();
  shell::BrowserMode mode(*app, "00112233445566778899aabbccddeeff");
  // Port 0 lets the system pick a free one, read back from mode.port().
  ASSERT_TRUE(std::holds_alternative<std::monostate>(mode.start(0)));
  auto exchange = [&](const std::string& raw) { return parse_answer(raw_exchange(mode.port(), raw)); };
  const std::string port = std::to_string(mode.port());
  Answer rebound = exchange("GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n");
  EXPECT_EQ(rebound.status, 421);
  EXPECT_EQ(rebound.body.find("<div id=\"root\">"), std::string::npos);
  Answer page = exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(header_value(page.head, "Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(header_value(page.head, "X-Content-Type-Options"), "nosniff");
  const std::string body = R"({"commande":"inconnue","args":{}})";
  // Sends the right secret and Host, so a refusal can come from the added headers alone. The
  // command is unknown, yet the last call gets 200: the status tells that the request was let in,
  // not that the command succeeded.
  auto command = [&](const std::string& headers) {
    return exchange("POST /__hote/invoquer HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                    "\r\nX-Korvel-Secret: 00112233445566778899aabbccddeeff\r\n" + headers +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  EXPECT_EQ(command("Content-Type: text/plain\r\n").status, 415);
  EXPECT_EQ(command("Origin: http://evil.example\r\nContent-Type: application/json\r\n").status, 403);
  EXPECT_EQ(command("Origin: http://127.0.0.1:" + port + "\r\nContent-Type: application/json\r\n").status, 200);
  mode.stop();
}

}  // namespace
}  // namespace korvel::team::testing
