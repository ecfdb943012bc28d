/*
 * Checks which structure images each role gets from a running server. One snapshot with signature,
 * stamp and logo is served to a gestionnaire, an operateur and a lecteur in turn, through the
 * sign-in answer, the full snapshot, its gzip form and a delta. The logo must reach all three
 * accounts, the other two images only the first two.
 */
#include "support/gunzip.h"
#include "team_harness.h"

namespace korvel::team::testing {
namespace {

using korvel::testing::gunzip;
using korvel::testing::header_value;

// The signature and stamp images go only to the roles that make documents.
class TeamIdentityImagesTest : public TeamTest {
 protected:
  // A different `mark` changes all three values but keeps their prefixes, which the test searches
  // for in raw bodies.
  static Json with_images(const std::string& mark) {
    Json snapshot = base_snapshot();
    snapshot["structure"]["signatureDataUrl"] = "data:image/png;base64,U0lH" + mark;
    snapshot["structure"]["cachetDataUrl"] = "data:image/png;base64,Q0FD" + mark;
    snapshot["structure"]["logoDataUrl"] = "data:image/png;base64,TE9H" + mark;
    return snapshot;
  }
  // Each line in `headers` must end with its own CRLF, since only the closing blank line is added
  // here.
  Answer read(const std::string& token, const std::string& headers = "", const std::string& query = "") {
    return send("GET /api/wifi/snapshot" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                "\r\n" + headers + "\r\n");
  }
};

TEST_F(TeamIdentityImagesTest, AReaderNeverReceivesTheSignatureOrTheStamp) {
  start(with_images("1"));
  struct Case {
    const char* who;
    bool images;
  };
  for (const Case& c : {Case{"awa", true}, Case{"yao", true}, Case{"lea", false}}) {
    // Not login(), which returns just the token: the sign-in body carries the structure too.
    Answer signed_in = sign_in({{"identifiant", c.who},
                                {"pin_hash_hex", "pin-" + id_of(c.who)},
                                {"mot_de_passe_hash_hex", "mdp-" + id_of(c.who)}});
    ASSERT_EQ(signed_in.status, 200) << c.who;
    EXPECT_EQ(signed_in.json["structure"].contains("signatureDataUrl"), c.images) << c.who;
    EXPECT_EQ(signed_in.json["structure"].contains("cachetDataUrl"), c.images) << c.who;
    EXPECT_EQ(signed_in.json["structure"]["logoDataUrl"], "data:image/png;base64,TE9H1") << c.who;
    const std::string token = signed_in.json["token"];

    const Answer whole = read(token);
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.json["structure"].contains("signatureDataUrl"), c.images) << c.who;
    EXPECT_EQ(whole.json["structure"].contains("cachetDataUrl"), c.images) << c.who;
    EXPECT_EQ(whole.json["structure"]["nomOrganisme"], "Net Éclat SARL");
    const Answer packed = read(token, "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(gunzip(packed.body), whole.body) << c.who;
    // Searching the raw text also catches an image placed outside `structure`.
    EXPECT_EQ(whole.body.find("U0lH") == std::string::npos, !c.images) << c.who;
    EXPECT_EQ(whole.body.find("Q0FD") == std::string::npos, !c.images) << c.who;

    // A new identity reaches a delta with the same rule.
    const std::string tag = header_value(whole.head, "ETag");
    publish(with_images(c.who));
    // Drops the quotes around the tag: "abc" with quotes has size 5, so substr(1, 3) gives abc.
    const Answer delta = read(token, "", "?depuis=" + tag.substr(1, tag.size() - 2));
    ASSERT_EQ(delta.json["delta"], true) << delta.body;
    EXPECT_EQ(delta.json["structure"]["logoDataUrl"], std::string("data:image/png;base64,TE9H") + c.who);
    EXPECT_EQ(delta.json["structure"].contains("signatureDataUrl"), c.images) << c.who;
    EXPECT_EQ(delta.json["structure"].contains("cachetDataUrl"), c.images) << c.who;
    // The next account's sign-in expects the logo ending in 1 again.
    publish(with_images("1"));
  }
}

}  // namespace
}  // namespace korvel::team::testing
