/*
 * Tests saving a file in several pieces through the command registry. A begin command returns a
 * token, append commands add base64 pieces to it, and finish or abandon ends it. The content lives
 * in a temporary file beside the target until finish puts it in place. The tests therefore watch
 * the folder's list of names as closely as the file's content, to see that nothing temporary stays
 * behind.
 */
#include "commands/file_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app.h"
#include "test_support.h"

namespace korvel::commands {
namespace {

namespace fs = std::filesystem;

class FilePiecesTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.path() / "profil" / "Documents" / "KORVEL Lustrado"; }
  // Every name in the folder, the final file and any temporary one.
  std::vector<std::string> names() const {
    // A missing folder counts as empty, because iterating over it would throw. The names are
    // sorted since directory order is unspecified, which lets tests compare whole lists.
    std::vector<std::string> out;
    if (!fs::exists(folder())) return out;
    for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  Result invoke(const std::string& name, const Json& args) { return app_->registry.invoke(name, args); }
  std::string begin(const std::string& file) {
    auto r = invoke("commencer_fichier_local", {{"dossierApp", "KORVEL Lustrado"}, {"nomFichier", file}});
    // A fatal assertion cannot be used in a function that returns a value; if begin fails,
    // std::get on the next line throws and ends the test anyway.
    EXPECT_TRUE(std::holds_alternative<Json>(r));
    return std::get<Json>(r).get<std::string>();
  }
  Result append(const std::string& token, const std::string& b64) {
    return invoke("ajouter_fichier_local", {{"jeton", token}, {"contenuBase64", b64}});
  }
  Result finish(const std::string& token) {
    return invoke("terminer_fichier_local", {{"jeton", token}, {"ouvrirApres", false}});
  }

  // app_ comes last so that it is destroyed first, while the temporary folder it may still have to
  // tidy still exists.
  testing::TempDir home_;
  testing::ScopedDocuments documents_{home_.path() / "profil"};
  std::unique_ptr<App> app_ = create_app();
};

TEST_F(FilePiecesTest, PiecesInOrderBecomeTheFileOnlyWhenFinished) {
  // An older file of the same name shows that finish replaces it and that nothing touches it
  // before.
  testing::write_all(folder() / "s.json", "ancienne sauvegarde");
  const std::string token = begin("s.json");
  ASSERT_TRUE(std::holds_alternative<Json>(append(token, "QUJD")));  // "ABC"
  ASSERT_TRUE(std::holds_alternative<Json>(append(token, "REVG")));  // "DEF"
  // Each piece is decoded on its own, so padding is allowed in it: 3 + 3 + 1 bytes make the seven
  // of "ABCDEFG".
  ASSERT_TRUE(std::holds_alternative<Json>(append(token, "Rw==")));  // "G"
  // Until finished, the old file is whole beside the temporary one.
  EXPECT_EQ(testing::read_all(folder() / "s.json"), "ancienne sauvegarde");
  // Two names: the old s.json and the temporary file.
  EXPECT_EQ(names().size(), 2u);
  auto done = finish(token);
  ASSERT_TRUE(std::holds_alternative<Json>(done));
  EXPECT_EQ(std::get<Json>(done).get<std::string>(), (folder() / "s.json").string());
  EXPECT_EQ(testing::read_all(folder() / "s.json"), "ABCDEFG");
  EXPECT_EQ(names(), std::vector<std::string>{"s.json"});
  // A token is used once.
  auto again = finish(token);
  ASSERT_TRUE(std::holds_alternative<Failure>(again));
  EXPECT_EQ(std::get<Failure>(again).message, kUnknownPieces);
}

TEST_F(FilePiecesTest, RefusalsLeaveNoHalfFile) {
  struct Case {
    const char* what;
    bool abandon;
    const char* bad_piece;
  };
  for (const Case& c : {Case{"abandoned", true, nullptr}, Case{"bad base64 then abandoned", true, "QU-D"}}) {
    SCOPED_TRACE(c.what);
    const std::string token = begin("t.json");
    ASSERT_TRUE(std::holds_alternative<Json>(append(token, "QUJD")));
    if (c.bad_piece) {
      // "-" belongs to the URL-safe alphabet and not to the standard one, so the piece is refused.
      auto r = append(token, c.bad_piece);
      ASSERT_TRUE(std::holds_alternative<Failure>(r));
      EXPECT_EQ(std::get<Failure>(r).message, "Caractère base64 invalide");
    }
    // Abandoning must still succeed after a refused piece, so a bad piece does not itself end the
    // token.
    ASSERT_TRUE(std::holds_alternative<Json>(invoke("abandonner_fichier_local", {{"jeton", token}})));
    EXPECT_TRUE(names().empty());
    // The token is dead after abandoning, even for a valid piece.
    EXPECT_TRUE(std::holds_alternative<Failure>(append(token, "QUJD")));
  }
  // Tokens that were never issued get the same message, and the path-like one must not create or
  // reach a file.
  for (const char* unknown : {"", "0123", "../../etc"}) {
    SCOPED_TRACE(unknown);
    auto r = append(unknown, "QUJD");
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).message, kUnknownPieces);
  }
  EXPECT_TRUE(names().empty());
}

TEST_F(FilePiecesTest, TwoFilesAtOnceAndTheOldestDroppedPastTheLimit) {
  std::vector<std::string> tokens;
  // The loop's <= opens one file more than the limit. That last begin pushes out f0.json, the
  // oldest, so the count of temporary files stays at kMaxOpen and token 0 no longer works.
  for (std::size_t i = 0; i <= FilePieces::kMaxOpen; ++i) tokens.push_back(begin("f" + std::to_string(i) + ".json"));
  EXPECT_EQ(names().size(), FilePieces::kMaxOpen);
  EXPECT_TRUE(std::holds_alternative<Failure>(append(tokens[0], "QUJD")));
  // Pieces are interleaved and the files finished in reverse order, to show that each token keeps
  // its own content.
  ASSERT_TRUE(std::holds_alternative<Json>(append(tokens[2], "QUJD")));
  ASSERT_TRUE(std::holds_alternative<Json>(append(tokens[1], "REVG")));
  ASSERT_TRUE(std::holds_alternative<Json>(finish(tokens[2])));
  ASSERT_TRUE(std::holds_alternative<Json>(finish(tokens[1])));
  EXPECT_EQ(testing::read_all(folder() / "f1.json"), "DEF");
  EXPECT_EQ(testing::read_all(folder() / "f2.json"), "ABC");
  // The host going away removes what was never finished.
  app_.reset();
  EXPECT_EQ(names(), (std::vector<std::string>{"f1.json", "f2.json"}));
}

TEST_F(FilePiecesTest, FinishFailureIsFrenchAndRemovesTheTemporaryFile) {
  // Beginning and appending still work with the folder in place, because they use the temporary
  // name; the clash appears only at finish.
  fs::create_directories(folder() / "x.json" / "occupe");  // a non-empty folder stands in the way
  const std::string token = begin("x.json");
  ASSERT_TRUE(std::holds_alternative<Json>(append(token, "QUJD")));
  auto r = finish(token);
  ASSERT_TRUE(std::holds_alternative<Failure>(r));
  EXPECT_EQ(std::get<Failure>(r).message.rfind("Écriture fichier impossible : ", 0), 0u);
  // The single name left is the blocking folder, so the temporary file is gone despite the
  // failure.
  EXPECT_EQ(names(), std::vector<std::string>{"x.json"});
}

}  // namespace
}  // namespace korvel::commands
