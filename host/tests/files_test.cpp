/*
 * Covers the commands that save one file and open links, along with the name cleaning and base64
 * decoding beneath them. The two helpers are tested as tables of inputs and results. The SaveFile
 * tests point the environment variables at a temporary home, so the real choice of folder runs
 * without touching the user's files. A fake xdg-open placed first in PATH records its argument,
 * which lets the tests see what would have been opened.
 */
#include "commands/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands/base64.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "test_support.h"

namespace korvel::commands {
namespace {

namespace fs = std::filesystem;

// Characters outside the accepted set become one "_" each, counted as characters and not as UTF-8
// bytes: "é" is two bytes and the emoji four, yet each gives a single "_". Spaces and dots are
// trimmed from the ends first, so a name made only of them is empty and takes the fallback. A ".."
// left inside also takes the fallback.
TEST(NameCleaning, TableOfCases) {
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"Facture été 2024.pdf", "document-korvel.pdf", "Facture _t_ 2024.pdf"},
      {" ..rapport.pdf.. ", "document-korvel.pdf", "rapport.pdf"},
      {"a..b.pdf", "document-korvel.pdf", "document-korvel.pdf"},
      {"...", "document-korvel.pdf", "document-korvel.pdf"},
      {"", "KORVEL", "KORVEL"},
      {"   ", "KORVEL", "KORVEL"},
      {"KORVEL Lustrado", "KORVEL", "KORVEL Lustrado"},
      {"../../etc/passwd", "x", "x"},  // still holds ".." once cleaned: the default
      {"a/b\\c:d*e?f\"g<h>i|j", "x", "a_b_c_d_e_f_g_h_i_j"},
      {"rapport 😀.csv", "x", "rapport _.csv"},
      {"Caisse-Décembre_2026.csv", "x", "Caisse-D_cembre_2026.csv"},
  };
  for (const auto& [input, fallback, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(clean_name(input, fallback), expected);
  }
}

// Padding is optional, white space is skipped and decoding stops at the first "=". Leftover bits
// that do not fill a byte are dropped: "QQ" holds 12 bits and gives "A", while "Q" holds 6 and
// gives nothing. An invalid character yields nullopt, which differs from an empty result.
TEST(Base64, TableOfCases) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ", "A"},
      {"QQ==", "A"},
      {"Q", ""},
      {"", ""},
      {"QU JD\r\n\t\f", "ABC"},
      {"QUJD=ignored-after-equals!", "ABC"},
      {"QU-D", std::nullopt},
      {"QU_D", std::nullopt},
      {"QUJD\x01", std::nullopt},
      {"/+/+", std::string("\xFF\xEF\xFE", 3)},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(decode_base64(input), expected);
  }
}

TEST(Base64, LinesOf76DecodeAsOneLine) {
  std::string payload;
  // Since 7 is odd, i * 7 modulo 256 passes through all 256 byte values, zero included, within the
  // first 256 steps.
  for (int i = 0; i < 300; ++i) payload.push_back(static_cast<char>(i * 7));
  // Encode by hand with the standard alphabet, then wrap.
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t i = 0; i < payload.size(); i += 3) {
    // The missing bytes of a short last group count as zero and their characters become "=". With
    // 300 bytes, a multiple of 3, there is no short group and the text is 400 characters long.
    unsigned int n = static_cast<unsigned char>(payload[i]) << 16;
    if (i + 1 < payload.size()) n |= static_cast<unsigned char>(payload[i + 1]) << 8;
    if (i + 2 < payload.size()) n |= static_cast<unsigned char>(payload[i + 2]);
    encoded += kAlphabet[(n >> 18) & 63];
    encoded += kAlphabet[(n >> 12) & 63];
    encoded += i + 1 < payload.size() ? kAlphabet[(n >> 6) & 63] : '=';
    encoded += i + 2 < payload.size() ? kAlphabet[n & 63] : '=';
  }
  std::string wrapped;
  // substr clips at the end, so 400 characters make five lines of 76 and one of 20.
  for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  EXPECT_EQ(decode_base64(wrapped), payload);
  EXPECT_EQ(decode_base64(encoded), payload);
}

class SaveFile : public ::testing::Test {
 protected:
  // LOCALAPPDATA is removed so that a value from the machine running the tests cannot decide where
  // files go.
  void SetUp() override {
    env_.set("USERPROFILE", (home_.path() / "profil").string());
    env_.set("LOCALAPPDATA", std::nullopt);
    // A fake opener records its arguments instead of opening anything.
    bin_ = home_.path() / "bin";
    fs::create_directories(bin_);
    // The script writes to a ".tmp" name and then renames it. The rename is atomic, so opened()
    // cannot see the file before the argument is complete.
    testing::write_all(bin_ / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (home_.path() / "ouvert").string() +
                                              ".tmp\"\nmv \"" + (home_.path() / "ouvert").string() + ".tmp\" \"" +
                                              (home_.path() / "ouvert").string() + "\"\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    // The fake comes first and hides a real xdg-open; the system folders stay because the script
    // itself calls mv.
    env_.set("PATH", bin_.string() + ":/usr/bin:/bin");
  }
  Json args(const std::string& folder, const std::string& name, const std::string& b64, bool open = false) {
    return Json{{"dossierApp", folder}, {"nomFichier", name}, {"contenuBase64", b64}, {"ouvrirApres", open}};
  }
  // Waits (bounded) for the fake opener to have written its argument.
  std::optional<std::string> opened() {
    for (int i = 0; i < 200; ++i) {
      if (fs::exists(home_.path() / "ouvert")) return testing::read_all(home_.path() / "ouvert");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  // env_ is declared after home_ and so is destroyed before the temporary folder.
  testing::TempDir home_;
  testing::ScopedEnv env_;
  fs::path bin_;
};

TEST_F(SaveFile, WritesUnderDocumentsOfTheProfile) {
  auto result = save_local_file(args("KORVEL Lustrado", "Facture été 2024.pdf", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  const fs::path expected = home_.path() / "profil" / "Documents" / "KORVEL Lustrado" / "Facture _t_ 2024.pdf";
  // The command returns the full path with the cleaned name, not the one asked for.
  EXPECT_EQ(std::get<Json>(result).get<std::string>(), expected.string());
  EXPECT_EQ(testing::read_all(expected), "ABC");
}

TEST_F(SaveFile, EmptyFolderGivesKorvelAndSecondSaveReplaces) {
  ASSERT_TRUE(std::holds_alternative<Json>(save_local_file(args("", "a.txt", "QUJD"))));
  // "QQ" decodes to "A", shorter than the first content, so leftovers of "ABC" would show if the
  // file were not truncated or replaced.
  ASSERT_TRUE(std::holds_alternative<Json>(save_local_file(args("", "a.txt", "QQ"))));
  EXPECT_EQ(testing::read_all(home_.path() / "profil" / "Documents" / "KORVEL" / "a.txt"), "A");
}

TEST_F(SaveFile, InvalidBase64CreatesNothing) {
  auto result = save_local_file(args("KORVEL Lustrado", "x.pdf", "QU-D"));
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  EXPECT_EQ(std::get<Failure>(result).message, "Caractère base64 invalide");
  // Not even the profile folder may exist: the content must be decoded before any folder is
  // created.
  EXPECT_FALSE(fs::exists(home_.path() / "profil"));
}

TEST_F(SaveFile, BaseFolderFallsBackToLocalAppDataThenTemp) {
  // HOME must go too, as it would otherwise supply a Documents folder. In the fallbacks the
  // application folder sits directly under the base, with no "Documents" level.
  env_.set("USERPROFILE", std::nullopt);
  env_.set("HOME", std::nullopt);
  env_.set("LOCALAPPDATA", (home_.path() / "local").string());
  auto result = save_local_file(args("KORVEL Lustrado", "b.csv", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  EXPECT_EQ(testing::read_all(home_.path() / "local" / "KORVEL Lustrado" / "b.csv"), "ABC");

  env_.set("LOCALAPPDATA", std::nullopt);
  // With XDG_DATA_HOME removed as well, the temporary folder named by TMPDIR is the last resort.
  env_.set("XDG_DATA_HOME", std::nullopt);
  env_.set("TMPDIR", (home_.path() / "tmp").string());
  result = save_local_file(args("KORVEL Lustrado", "c.csv", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  EXPECT_EQ(testing::read_all(home_.path() / "tmp" / "KORVEL Lustrado" / "c.csv"), "ABC");
}

TEST_F(SaveFile, XdgDocumentsFolderWhenOnlyHomeIsSet) {
  env_.set("USERPROFILE", std::nullopt);
  env_.set("HOME", (home_.path() / "maison").string());
  // Without XDG_CONFIG_HOME the settings are read from .config under HOME. The entry wanted is the
  // second one, its $HOME must be expanded, and the space in the folder name must survive.
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  testing::write_all(home_.path() / "maison" / ".config" / "user-dirs.dirs",
                     "# généré\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
  auto result = save_local_file(args("KORVEL Lustrado", "d.pdf", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  EXPECT_EQ(std::get<Json>(result).get<std::string>(),
            (home_.path() / "maison" / "Mes documents" / "KORVEL Lustrado" / "d.pdf").string());
}

TEST_F(SaveFile, FolderThatCannotBeCreatedIsAFrenchError) {
  // A file stands where the Documents folder should be.
  testing::write_all(home_.path() / "profil" / "Documents", "pas un dossier");
  auto result = save_local_file(args("KORVEL Lustrado", "x.pdf", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  // Only the start is compared, because the rest is the system's own reason and varies.
  EXPECT_EQ(std::get<Failure>(result).message.rfind("Création dossier impossible : ", 0), 0u);
}

TEST_F(SaveFile, UnwritableFileIsAFrenchError) {
  // A folder bearing the file's name makes the write fail after the parent folder has been found,
  // which separates this error from the one above.
  fs::create_directories(home_.path() / "profil" / "Documents" / "KORVEL Lustrado" / "x.pdf");  // a folder
  auto result = save_local_file(args("KORVEL Lustrado", "x.pdf", "QUJD"));
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  EXPECT_EQ(std::get<Failure>(result).message.rfind("Écriture fichier impossible : ", 0), 0u);
}

TEST_F(SaveFile, OpenAfterStartsTheOpenerWithThePathAsOneArgument) {
  // The fake opener records its first argument alone, so a path split at its spaces by a shell
  // would come back cut short.
  auto result = save_local_file(args("KORVEL Lustrado", "Devis ; rm -rf $HOME.pdf", "QUJD", true));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
  EXPECT_EQ(opened(), std::get<Json>(result).get<std::string>());
}

TEST_F(SaveFile, OpenAfterWithoutAnyOpenerStillAnswersThePath) {
  // PATH names a folder that does not exist, so no opener can be found. The file is already
  // written by then, and the save still counts as a success.
  env_.set("PATH", (home_.path() / "vide").string());
  auto result = save_local_file(args("KORVEL Lustrado", "e.pdf", "QUJD", true));
  ASSERT_TRUE(std::holds_alternative<Json>(result));
}

TEST_F(SaveFile, WhatsAppLinksOnlyExactPrefix) {
  const std::pair<const char*, bool> cases[] = {
      {"https://wa.me/22507070707?text=Bonjour%20%C3%A9quipe", true},
      {"https://WA.ME/22507070707", false},
      {"http://wa.me/22507070707", false},
      {"https://wa.me.exemple.com/x", false},
      {"https://web.whatsapp.com/", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    SCOPED_TRACE(url);
    // The mark of an earlier case must go first, or opened() would return it at once.
    fs::remove(home_.path() / "ouvert");
    auto result = open_external_url(Json{{"url", url}});
    if (allowed) {
      ASSERT_TRUE(std::holds_alternative<Json>(result));
      EXPECT_EQ(opened(), url);
    } else {
      ASSERT_TRUE(std::holds_alternative<Failure>(result));
      EXPECT_EQ(std::get<Failure>(result).message, kLinkRefused);
    }
  }
  // Nothing was started for the refused ones.
  EXPECT_FALSE(fs::exists(home_.path() / "ouvert"));
}

// Unlike saving, opening is all this command does, so a failed start must be reported.
TEST_F(SaveFile, OpenerThatCannotStartIsReportedForLinks) {
  env_.set("PATH", (home_.path() / "vide").string());
  auto result = open_external_url(Json{{"url", "https://wa.me/1"}});
  ASSERT_TRUE(std::holds_alternative<Failure>(result));
  EXPECT_EQ(std::get<Failure>(result).message.rfind("Ouverture externe impossible : ", 0), 0u);
}

TEST_F(SaveFile, OpenerLeavesNoZombie) {
  auto started = platform::start_opener("https://wa.me/2");
  ASSERT_TRUE(std::holds_alternative<pid_t>(started));
  const pid_t pid = std::get<pid_t>(started);
  // Waiting for the mark proves that the child really ran before its end is looked for.
  ASSERT_EQ(opened(), "https://wa.me/2");
  // Once the child has ended, it must be reaped: no /proc entry remains.
  bool gone = false;
  // An ended child keeps its /proc entry until its parent waits for it, so the entry vanishing
  // within about three seconds shows that it was reaped.
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace korvel::commands
