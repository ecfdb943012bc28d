// What only Windows itself can tell: its own command-line parser and its
// shell's folders.
#include <windows.h>
// windows.h first: these need its types.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include "commands/files.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/windows/wide.h"
#include "shell/browser_window.h"
#include "test_support.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

TEST(WindowsCommandLine, TheSystemParserGivesEveryArgumentBack) {
  const std::vector<std::string> arguments = {
      "--app=http://127.0.0.1:47819/#secret=ab12",
      "--user-data-dir=C:\\Users\\Zo\xC3\xA9\\AppData\\Local\\KORVEL\\Lustrado\\profil-web",
      "C:\\mon dossier\\",
      "a\"b",
      "a\\\\\"b c",
      "",
      "fin\\"};
  const std::wstring line = platform::widen(shell::command_line("C:\\Program Files\\x.exe", arguments));
  int count = 0;
  LPWSTR* parsed = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  std::vector<std::string> back;
  for (int i = 1; i < count; ++i) back.push_back(platform::narrow(parsed[i]));
  EXPECT_EQ(platform::narrow(parsed[0]), "C:\\Program Files\\x.exe");
  ::LocalFree(parsed);
  EXPECT_EQ(back, arguments);
}

// Documents moved by the user (to OneDrive, say) into a folder with accents:
// files are saved there.
class RedirectedDocuments : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  const fs::path profile_ = dir_.path() / platform::path_from_utf8("OneDrive - Soci\xC3\xA9t\xC3\xA9");
  const fs::path moved_ = profile_ / "Documents";
  testing::ScopedDocuments documents_{profile_};
};

TEST_F(RedirectedDocuments, FilesAreSavedInTheShellsDocumentsFolder) {
  EXPECT_EQ(platform::documents_base(), moved_);
  auto result = commands::save_local_file(commands::Json{
      {"dossierApp", "KORVEL"}, {"nomFichier", "Facture-2026.pdf"}, {"contenuBase64", "QUJD"}, {"ouvrirApres", false}});
  ASSERT_TRUE(std::holds_alternative<commands::Json>(result));
  // The answer is UTF-8 and names the file the system wrote, found again
  // through the wide call.
  const std::string path = std::get<commands::Json>(result).get<std::string>();
  EXPECT_EQ(path, platform::path_to_utf8(moved_ / "KORVEL" / "Facture-2026.pdf"));
  EXPECT_NE(path.find("OneDrive - Soci\xC3\xA9t\xC3\xA9\\Documents\\KORVEL"), std::string::npos) << path;
  const std::wstring wide = platform::widen(path);
  EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ(testing::read_all(fs::path(wide)), "ABC");
}

}  // namespace
}  // namespace korvel
