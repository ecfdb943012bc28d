/*
 * Checks how a request path becomes file bytes and a MIME type. The lookup_in tests pass a
 * two-entry table and a temporary development folder, so they do not depend on what was built in.
 * The lookup and embedded_files tests run against the real embedded table and therefore need the
 * built interface. MIME detection is also tested alone, through mime_for.
 */
#include <gtest/gtest.h>

#include "assets/lookup.h"
#include "test_support.h"

namespace korvel::assets {
namespace {

const unsigned char kIndex[] = "<html>accueil</html>";
const unsigned char kMenu[] = "<svg>menu</svg>";
// The sizes drop the terminating zero that a string literal adds, so the bytes compare equal to
// the plain text expected below.
const EmbeddedFile kTable[] = {
    {"/index.html", kIndex, sizeof kIndex - 1},
    {"/icones/menu.svg", kMenu, sizeof kMenu - 1},
};

struct LookupCase {
  const char* path;
  std::optional<std::string> bytes;  // nullopt: not found
  const char* mime;
};

// The two folder files are written first so that the table's misses can be told from the folder's
// answers. Leading slashes do not matter: none, one or three reach the same entry. A refused or
// absent path gives no value at all, so its empty mime is not compared.
TEST(AssetLookup, TableOfCases) {
  testing::TempDir dev;
  testing::write_all(dev.path() / "dev-seulement.js", "console.log(1)");
  testing::write_all(dev.path() / "x.js", "x");
  const LookupCase cases[] = {
      {"/index.html", "<html>accueil</html>", "text/html; charset=utf-8"},
      {"index.html", "<html>accueil</html>", "text/html; charset=utf-8"},
      {"///icones/menu.svg", "<svg>menu</svg>", "image/svg+xml"},
      // ".." anywhere is refused, even when the target exists.
      {"/assets/../index.html", std::nullopt, ""},
      {"/icones/..menu.svg", std::nullopt, ""},
      // The table is case-sensitive.
      {"/ICONES/MENU.SVG", std::nullopt, ""},
      {"/absent.js", std::nullopt, ""},
      // The development folder answers what the table lacks.
      {"/dev-seulement.js", "console.log(1)", "application/javascript; charset=utf-8"},
      {"/x.js", "x", "application/javascript; charset=utf-8"},
      {"/", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto found = lookup_in(kTable, dev.path(), c.path);
    // A fatal check, because the comparisons below read both optionals and need them to agree on
    // whether a file was found.
    ASSERT_EQ(found.has_value(), c.bytes.has_value());
    if (found) {
      EXPECT_EQ(found->bytes, *c.bytes);
      EXPECT_EQ(found->mime, c.mime);
    }
  }
}

TEST(AssetLookup, DevelopmentFolderIsReadOnlyWhenTheFileIsReadable) {
  testing::TempDir dev;
  // The folder bears a servable name, so a test of mere existence would accept it; the lookup must
  // answer nothing instead.
  std::filesystem::create_directories(dev.path() / "dossier.js");  // a folder, not a file
  EXPECT_FALSE(lookup_in(kTable, dev.path(), "/dossier.js").has_value());
  // A development folder that does not exist counts as a plain miss.
  EXPECT_FALSE(lookup_in(kTable, dev.path() / "absent", "/y.css").has_value());
}

TEST(AssetLookup, WithoutDevelopmentFolderOnlyTheTableAnswers) {
  testing::TempDir dev;
  testing::write_all(dev.path() / "dev-seulement.js", "console.log(1)");
  EXPECT_TRUE(lookup_in(kTable, std::nullopt, "/index.html").has_value());
  EXPECT_FALSE(lookup_in(kTable, std::nullopt, "/dev-seulement.js").has_value());
  // The same path is found once the folder is passed, which proves that the miss above came from
  // the absent folder argument and not from the file.
  EXPECT_TRUE(lookup_in(kTable, dev.path(), "/dev-seulement.js").has_value());
}

// The built executable never serves a file lying in "../dist" beside the
// working directory (the old development fallback).
TEST(EmbeddedTable, IgnoresTheFolderBesideTheWorkingDirectory) {
  testing::TempDir root;
  testing::write_all(root.path() / "dist" / "piege.js", "piege");
  testing::write_all(root.path() / "dist" / "index.html", "<html>piege</html>");
  std::filesystem::create_directories(root.path() / "build");
  const auto before = std::filesystem::current_path();
  // The working directory belongs to the whole process. Both lookups run while it is "build",
  // making "../dist" the trap folder, and it is restored before the first assertion, since a fatal
  // one would leave the test early.
  std::filesystem::current_path(root.path() / "build");
  const auto trap = lookup("/piege.js");
  const auto index = lookup("/index.html");
  std::filesystem::current_path(before);
  EXPECT_FALSE(trap.has_value());
  ASSERT_TRUE(index.has_value());
  // The index may be found, but it must be the embedded page and not the trap page of the same
  // name.
  EXPECT_EQ(index->bytes.find("piege"), std::string::npos);
}

// The ending is matched without regard to case and starts at the dot, so ".html" alone counts.
// Names without a dot or with an ending outside the known set, such as "page.htm", fall back to
// application/octet-stream.
TEST(AssetMime, ByLowerCasedEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html; charset=utf-8"},
      {"A.HTML", "text/html; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {"x.js", "application/javascript; charset=utf-8"},
      {"a.b", "application/octet-stream"},
      {"ab", "application/octet-stream"},
      {"m.mjs", "application/javascript; charset=utf-8"},
      {"s.css", "text/css; charset=utf-8"},
      {"ICONES/MENU.SVG", "image/svg+xml"},
      {"l.png", "image/png"},
      {"p.jpg", "image/jpeg"},
      {"p.JPEG", "image/jpeg"},
      {"d.json", "application/json; charset=utf-8"},
      {"f.woff2", "font/woff2"},
      {"favicon.ico", "image/x-icon"},
      {"page.htm", "application/octet-stream"},
      {"police.ttf", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mime_for(path), mime);
  }
}

TEST(EmbeddedTable, CarriesTheBuiltInterface) {
  auto index = lookup("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  // The script name is checked up to "index-" only, so what follows it may change from build to
  // build.
  EXPECT_NE(index->bytes.find("./assets/index-"), std::string::npos);
  for (const char* path :
       {"/favicon.svg", "/icones/menu.svg", "/icones/recherche.svg", "/medias/logos/logo-lustrado-256.png",
        "/medias/logos/logo-lustrado-1024.png", "/medias/logos/logo-lustrado-hdr.svg", "/polices/Roboto-Regular.ttf"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(lookup(path).has_value());
  }
  std::size_t icons = 0;
  for (const auto& file : embedded_files()) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (std::string_view(file.path).rfind("/icones/", 0) == 0) ++icons;
  }
  // An exact count: adding or removing an embedded icon means changing this number too.
  EXPECT_EQ(icons, 56u);
}

}  // namespace
}  // namespace korvel::assets
