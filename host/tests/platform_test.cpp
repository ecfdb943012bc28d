// The system services behind host/platform/, on whichever system the tests
// were built for.
#include <gtest/gtest.h>

#include <set>

#include "commands/files.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/random.h"
#include "shell/browser_window.h"
#include "test_support.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

const std::string kAccented = "Facture-Soci\xC3\xA9t\xC3\xA9.pdf";  // Facture-Société.pdf

// Looks only at the folder's direct entries; a subfolder adds 0, so an expected count of 1 means
// the written file has no leftover file next to it.
std::size_t regular_files(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) count += entry.is_regular_file() ? 1 : 0;
  return count;
}

TEST(ReplaceFile, WritesThenReplacesAnExistingFileWholly) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "wifi_state.json";
  ASSERT_TRUE(platform::replace_file(file, "premier contenu, assez long"));
  EXPECT_EQ(testing::read_all(file), "premier contenu, assez long");
  // Renaming over an existing file is what some systems refuse.
  ASSERT_TRUE(platform::replace_file(file, "second"));
  // The first content is 27 bytes and this one 6: a write that did not shorten the file would
  // leave a tail of the old text here.
  EXPECT_EQ(testing::read_all(file), "second");
  // Empty content is a valid write. The file count below is what tells an empty file from a
  // missing one.
  ASSERT_TRUE(platform::replace_file(file, ""));
  EXPECT_EQ(testing::read_all(file), "");
  // Nothing is left beside it.
  EXPECT_EQ(regular_files(dir.path()), 1u);
}

TEST(AppendSynced, MakesTheFileThenAddsAtItsEnd) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "wifi_changes.jsonl";
  ASSERT_TRUE(platform::append_synced(file, "\n{\"rank\":1}\n"));
  ASSERT_TRUE(platform::append_synced(file, "\n{\"rank\":2}\n"));
  // The blank line in the middle is the newline ending the first record followed by the one
  // opening the second; exact equality shows that the writer adds no separator of its own.
  EXPECT_EQ(testing::read_all(file), "\n{\"rank\":1}\n\n{\"rank\":2}\n");
  // Nothing else is made beside it.
  EXPECT_EQ(regular_files(dir.path()), 1u);
}

// Both writers fail where no file can be made, and leave what is there.
TEST(FileWriters, FailWhereNoFileCanBeAndLeaveWhatIsThere) {
  using Writer = bool (*)(const fs::path&, const std::string&);
  // Both functions share one signature, so the same refusals can be checked on each through a
  // plain function pointer.
  const std::pair<const char*, Writer> writers[] = {
      {"replace_file", &platform::replace_file},
      {"append_synced", &platform::append_synced},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    EXPECT_FALSE(write(dir.path() / "absent" / "f.json", "x"));
    // The failed call must not have made the missing parent folder on its way.
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
    // A folder in the file's place cannot be replaced by a file, nor added to.
    testing::write_all(dir.path() / "dossier" / "garde.txt", "gardé");
    EXPECT_FALSE(write(dir.path() / "dossier", "x"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "dossier"));
    EXPECT_EQ(testing::read_all(dir.path() / "dossier" / "garde.txt"), "gardé");
  }
}

TEST(Paths, AccentedNamesReachTheSystemUnchanged) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / platform::path_from_utf8("Dossier \xC3\x89t\xC3\xA9");  // Dossier Été
  fs::create_directories(folder);
  testing::write_all(folder / platform::path_from_utf8(kAccented), "contenu");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(platform::path_to_utf8(entry.path().filename()));
  // Comparing whole sets also checks that the folder holds no second entry, such as the same name
  // in another encoding.
  EXPECT_EQ(names, std::set<std::string>{kAccented});
  EXPECT_EQ(platform::path_to_utf8(folder.filename()), "Dossier \xC3\x89t\xC3\xA9");
  // The same characters, whichever way the path was built.
  EXPECT_EQ(folder / platform::path_from_utf8(kAccented), folder / fs::path(u8"Facture-Société.pdf"));
}

TEST(Environment, AccentedValuesRoundTripAndEmptyMeansUnset) {
  testing::ScopedEnv env;
  env.set("KORVEL_ESSAI_ENV", "C:\\Users\\Zo\xC3\xA9");
  EXPECT_EQ(platform::env("KORVEL_ESSAI_ENV"), "C:\\Users\\Zo\xC3\xA9");
  env.set("KORVEL_ESSAI_ENV", std::nullopt);
  EXPECT_EQ(platform::env("KORVEL_ESSAI_ENV"), std::nullopt);
}

TEST(Folders, LocalAppDataAndProfileFollowTheEnvironment) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the "e" of "es" would be read as part of \xA9.
  const fs::path local = dir.path() / platform::path_from_utf8(
                                          "Donn\xC3\xA9"
                                          "es");
  env.set("LOCALAPPDATA", platform::path_to_utf8(local));
  env.set("USERPROFILE", platform::path_to_utf8(dir.path() / "profil"));
  EXPECT_EQ(platform::local_app_data(), local);
  EXPECT_EQ(platform::profile_folder(), dir.path() / "profil");
}

TEST(RandomSource, GivesTheCountAskedAndNeverTheSameBytesTwice) {
  std::set<std::string> seen;
  // A count of 0 is a valid request and gives an empty string.
  for (std::size_t count : {0u, 1u, 16u, 32u, 1000u}) {
    const std::string bytes = platform::random_bytes(count);
    EXPECT_EQ(bytes.size(), count);
    if (count >= 16) {
      EXPECT_TRUE(seen.insert(bytes).second);
    }
  }
  // The length 4 is needed because the first byte is zero: built from the bare literal, the string
  // would stop there and be empty. Zero bytes and leading zeros keep their two digits.
  EXPECT_EQ(platform::to_hex(std::string("\x00\x7f\xff\x10", 4)), "007fff10");
}

TEST(BrowserWindow, ArgumentsOpenTheAddressAsAnApplicationWithItsOwnProfile) {
  const fs::path profile = fs::path("C:/Users/Zo\xC3\xA9/AppData/Local/KORVEL/Lustrado/profil-web");
  const auto arguments = shell::app_window_arguments("http://127.0.0.1:47819/#secret=ab12", profile);
  // Vectors compare element by element, so the order of the options is checked too.
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"--app=http://127.0.0.1:47819/#secret=ab12",
                                      "--user-data-dir=" + platform::path_to_utf8(profile), "--window-size=1200,800",
                                      "--no-first-run", "--no-default-browser-check"}));
}

TEST(BrowserWindow, ArgumentsAreQuotedForTheWindowsParser) {
  // An argument gets quotes when it is empty or holds a space, a tab or a quote. Backslashes are
  // doubled only where a quote follows, the closing one included: the last one of "C:\mon
  // dossier\" becomes two, while those in a\\b c stay as they are. For a\"b, the backslash becomes
  // two and a third escapes the quote.
  const std::pair<std::string, std::string> cases[] = {
      {"simple", "simple"},
      {"", "\"\""},
      {"avec espace", "\"avec espace\""},
      {"C:\\dossier\\", "C:\\dossier\\"},
      {"C:\\mon dossier\\", "\"C:\\mon dossier\\\\\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\b c", "\"a\\\\b c\""},
      {"tab\tici", "\"tab\tici\""},
  };
  for (const auto& [argument, quoted] : cases) {
    SCOPED_TRACE(argument);
    EXPECT_EQ(shell::quote_argument(argument), quoted);
  }
  // The program path follows the same quoting rule as the arguments, and single spaces join the
  // parts.
  EXPECT_EQ(shell::command_line("C:\\Program Files\\Edge\\msedge.exe", {"--app=x", "a b"}),
            "\"C:\\Program Files\\Edge\\msedge.exe\" --app=x \"a b\"");
}

}  // namespace
}  // namespace korvel
