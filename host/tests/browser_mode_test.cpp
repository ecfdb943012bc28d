/*
 * Drives a running BrowserMode with hand-written HTTP requests over a socket and judges the raw
 * text that comes back, plus the files a command leaves on disk. The fixture builds the
 * application, starts the mode on top of it, and the tests then take the port from mode_->port().
 * Pages are served without a secret, while commands posted as JSON must carry it in a header
 * before anything is run.
 */
#include "shell/browser_mode.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace korvel::shell {
namespace {

constexpr const char* kSecret = "00112233445566778899aabbccddeeff";

class BrowserModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = create_app();
    mode_ = std::make_unique<BrowserMode>(*app_, kSecret);
    // Port 0 lets the system pick a free port, so a run does not depend on a fixed number being
    // available. std::monostate in the result means success; a string would be the error text.
    auto started = mode_->start(0);
    ASSERT_TRUE(std::holds_alternative<std::monostate>(started));
  }
  // secret_header is spliced in between two header lines, so it must be empty or a whole line with
  // its own CR LF; otherwise it would run into Content-Type.
  std::string post_command(const std::string& body, const std::string& secret_header) {
    std::string request = "POST /__hote/invoquer HTTP/1.1\r\nHost: 127.0.0.1\r\n" + secret_header +
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body;
    return testing::raw_exchange(mode_->port(), request);
  }
  static std::string body_of(const std::string& answer) {
    auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
  }
  // Order matters here: documents_ is initialised from home_, and mode_, built on a reference to
  // *app_, comes last so that it is destroyed first.
  testing::TempDir home_;
  testing::ScopedDocuments documents_{home_.path()};
  std::unique_ptr<App> app_;
  std::unique_ptr<BrowserMode> mode_;
};

TEST_F(BrowserModeTest, AddressCarriesTheSecretInTheFragment) {
  EXPECT_EQ(mode_->address(), "http://127.0.0.1:" + std::to_string(mode_->port()) + "/#secret=" + kSecret);
}

TEST_F(BrowserModeTest, ServesTheInterfaceWithItsPolicy) {
  const std::string answer = testing::raw_exchange(mode_->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // rfind with position 0 can match only at the very start, so a result of 0 means the answer
  // begins with this text.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u);
  EXPECT_NE(answer.find("\r\nContent-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(body_of(answer).find("<div id=\"root\"></div>"), std::string::npos);

  struct Case {
    std::string request;
    std::string status_line;
  };
  // An unknown path such as /tableau-de-bord gets 200, while a missing file under /assets gets
  // 404. The command path exists only for POST, hence 405 rather than 404 on GET.
  const Case cases[] = {
      {"GET /icones/menu.svg HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"HEAD /favicon.svg HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /tableau-de-bord HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /assets/absent.js HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /assets/../index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /__hote/invoquer HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string got = testing::raw_exchange(mode_->port(), c.request);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), c.status_line);
  }
}

TEST_F(BrowserModeTest, CommandsNeedTheSecret) {
  const std::string body =
      R"({"commande":"enregistrer_fichier_local","args":{"dossierApp":"KORVEL Lustrado","nomFichier":"a.txt","contenuBase64":"QUJD","ouvrirApres":false}})";
  // The three refusals are no header at all, a value of the right length that differs in its last
  // character, and an empty value.
  for (const std::string& header : {std::string(), std::string("X-Korvel-Secret: 00112233445566778899aabbccddeefe\r\n"),
                                    std::string("X-Korvel-Secret: \r\n")}) {
    SCOPED_TRACE(header);
    const std::string answer = post_command(body, header);
    EXPECT_EQ(answer.rfind("HTTP/1.1 403 Forbidden", 0), 0u);
    EXPECT_NE(body_of(answer).find("\"ok\":false"), std::string::npos);
  }
  // Must come before the accepted request, which creates this folder: its absence shows that the
  // refused commands wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "Documents"));

  // The header name is in lower case this time, so the match on names has to ignore case. The
  // content QUJD is base64 for ABC.
  const std::string answer = post_command(body, std::string("x-korvel-secret: ") + kSecret + "\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  const auto file = home_.path() / "Documents" / "KORVEL Lustrado" / "a.txt";
  EXPECT_EQ(commands::Json::parse(body_of(answer)), commands::Json({{"ok", true}, {"resultat", file.string()}}));
  EXPECT_EQ(testing::read_all(file), "ABC");
}

// A backup of a large company is one command far above the team server's
// 4 MiB: with the secret it arrives whole.
TEST_F(BrowserModeTest, ALargeCommandWithTheSecretArrivesWhole) {
  const std::size_t size = 6 * 1024 * 1024;  // 8 MiB once in base64
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>('A' + i % 26);
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  b64.reserve(size / 3 * 4);
  // The size is a multiple of 3, so no group is left over and no padding is needed. For "ABC", n
  // is 0x414243, whose 6-bit parts 16, 20, 9 and 3 give QUJD.
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    const unsigned n = (static_cast<unsigned char>(content[i]) << 16) |
                       (static_cast<unsigned char>(content[i + 1]) << 8) | static_cast<unsigned char>(content[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) b64 += kAlphabet[(n >> shift) & 63];
  }
  const std::string body =
      R"({"commande":"enregistrer_fichier_local","args":{"dossierApp":"KORVEL Lustrado","nomFichier":"grand.json","contenuBase64":")" +
      b64 + R"(","ouvrirApres":false}})";
  // Without this the test could pass while never going beyond the ordinary body limit.
  ASSERT_GT(body.size(), http::kMaxBody);

  const std::string refused = post_command(body, "X-Korvel-Secret: 00112233445566778899aabbccddeefe\r\n");
  EXPECT_EQ(refused.rfind("HTTP/1.1 403 Forbidden", 0), 0u);

  const std::string answer = post_command(body, std::string("X-Korvel-Secret: ") + kSecret + "\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer.substr(0, 300);
  const auto file = home_.path() / "Documents" / "KORVEL Lustrado" / "grand.json";
  EXPECT_EQ(testing::read_all(file), content);
}

TEST_F(BrowserModeTest, BadCommandBodiesAreFrenchErrors) {
  const std::string secret = std::string("X-Korvel-Secret: ") + kSecret + "\r\n";
  // "[]" is valid JSON but not an object, so it takes another way to the error than the text that
  // does not parse at all.
  const std::pair<std::string, std::string> cases[] = {
      {"pas du json", R"("ok":false)"},
      {"[]", R"("ok":false)"},
      {R"({"commande":"inconnue","args":{}})", "Commande inconnue : « inconnue »"},
      {R"({"commande":"ouvrir_url_externe","args":{}})",
       "Argument manquant pour la commande « ouvrir_url_externe » : « url »"},
      {R"({"commande":"ouvrir_url_externe","args":{"url":"http://exemple.com"}})", "Seule l'ouverture de WhatsApp"},
  };
  for (const auto& [body, expected] : cases) {
    SCOPED_TRACE(body);
    EXPECT_NE(post_command(body, secret).find(expected), std::string::npos);
  }
}

TEST_F(BrowserModeTest, BusyPortIsAFrenchErrorNotAnotherPort) {
  // Asks for the port the fixture's own server is holding, so the start has to fail.
  BrowserMode second(*app_, kSecret);
  auto started = second.start(mode_->port());
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started).rfind("Impossible d'ouvrir le port " + std::to_string(mode_->port()), 0),
            0u);
}

TEST_F(BrowserModeTest, DeeplyNestedCommandBodyIsRefusedCalmly) {
  const std::string secret = std::string("X-Korvel-Secret: ") + kSecret + "\r\n";
  // The brackets balance, so this is well-formed JSON 100,000 levels deep. Code that recursed once
  // per level could exhaust the stack; getting a 400 back shows the server outlived it.
  const std::string answer = post_command(std::string(100000, '[') + std::string(100000, ']'), secret);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request", 0), 0u);
}

}  // namespace
}  // namespace korvel::shell
