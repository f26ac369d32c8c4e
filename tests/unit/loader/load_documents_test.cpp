/*
 * Builds small directory trees on disk, loads them with load_documents and checks which files
 * become documents, under which ids, and with what text, title and metadata. Most tests reduce the
 * result to its ids or its error message through the two helpers below, so a comparison covers
 * both content and order. The last test calls title_of directly, without touching the disk.
 */
#include "loader/load_documents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace korvane::loader {
namespace {

using korvane::testing::TempDir;

// Keeps the order of the documents, so comparing with a literal list also checks the sorting.
std::vector<std::string> ids_of(const std::vector<Document>& documents) {
  std::vector<std::string> ids;
  for (const auto& document : documents) ids.push_back(document.id);
  return ids;
}

// Catches only core::Error; another exception type escapes and fails the calling test. The
// fallback text makes an unexpected success visible in the comparison.
std::string error_of(const std::filesystem::path& path) {
  try {
    load_documents(path);
  } catch (const core::Error& error) {
    return error.what();
  }
  return "(no error)";
}

// Order follows the bytes of the id, not path components: a.md comes before a/b/c/deep.txt because
// '.' (0x2E) is less than '/' (0x2F). Capital Z (0x5A) precedes a (0x61), and the name starting
// with 0xC3 comes last. Extensions match in either case, hidden directories are searched, and a
// file named just .md is left out.
TEST(LoadDocuments, SortsIdsBytewiseAndFiltersExtensions) {
  TempDir tree;
  for (const char* name : {"b.md", "a/z.md", "a.md", "readme.MD", "data.CSV", "page.Html", "x.json",
                           "notes.TXT", ".md", "noext", "trailing.", "a/b/c/deep.txt",
                           ".hidden/inside.md", "Z.md", "\xC3\xA9t\xC3\xA9.md"}) {
    tree.write(name, "text");
  }
  std::vector<Document> documents = load_documents(tree.path());
  EXPECT_EQ(ids_of(documents),
            (std::vector<std::string>{".hidden/inside.md", "Z.md", "a.md", "a/b/c/deep.txt",
                                      "a/z.md", "b.md", "notes.TXT", "page.Html", "readme.MD",
                                      "x.json", "\xC3\xA9t\xC3\xA9.md"}));
  EXPECT_EQ(documents[2].path, tree.path() / "a.md");
}

TEST(LoadDocuments, IdsDoNotDependOnATrailingSlash) {
  TempDir tree;
  tree.write("sub/one.md", "x");
  auto documents = load_documents(tree.path().string() + "/");
  ASSERT_EQ(documents.size(), 1U);
  EXPECT_EQ(documents[0].id, "sub/one.md");
  // The path is built on the root as the caller gave it, while the id is relative to that root.
  EXPECT_EQ(documents[0].path, std::filesystem::path(tree.path().string() + "/") / "sub/one.md");
}

TEST(LoadDocuments, ReplacesInvalidBytesInIds) {
  TempDir tree;
  // 0xFF never occurs in valid UTF-8. The id gets U+FFFD in its place, encoded as EF BF BD, so one
  // bad byte becomes three. The file system must accept such a name for this test to run.
  tree.write("bad\xFFname.md", "x");
  auto documents = load_documents(tree.path());
  ASSERT_EQ(documents.size(), 1U);
  EXPECT_EQ(documents[0].id, "bad\xEF\xBF\xBDname.md");
}

TEST(LoadDocuments, SymlinksBelowTheRootAreNeitherFollowedNorKept) {
  TempDir outside;
  outside.write("elsewhere/linked.md", "x");
  TempDir tree;
  tree.write("real.md", "x");
  std::filesystem::create_symlink(tree.path() / "real.md", tree.path() / "alias.md");
  std::filesystem::create_directory_symlink(outside.path() / "elsewhere", tree.path() / "dir");
  // Had links been followed, alias.md and dir/linked.md would appear here as well.
  EXPECT_EQ(ids_of(load_documents(tree.path())), std::vector<std::string>{"real.md"});

  // A link given as the root itself is followed.
  auto root_link = outside.path() / "root-link";
  std::filesystem::create_directory_symlink(tree.path(), root_link);
  EXPECT_EQ(ids_of(load_documents(root_link)), std::vector<std::string>{"real.md"});
}

TEST(LoadDocuments, SkipsUnreadableSubdirectories) {
  // Permission bits do not stop root, so locked/secret.md would be loaded and the expectation
  // would fail.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir tree;
  tree.write("ok.md", "x");
  tree.write("locked/secret.md", "x");
  std::filesystem::permissions(tree.path() / "locked", std::filesystem::perms::none);
  EXPECT_EQ(ids_of(load_documents(tree.path())), std::vector<std::string>{"ok.md"});
  // Permissions are restored because a directory that cannot be listed cannot be emptied on
  // cleanup. A failed EXPECT above does not return, so this line is still reached.
  std::filesystem::permissions(tree.path() / "locked", std::filesystem::perms::owner_all);
}

TEST(LoadDocuments, ReportsThePathErrors) {
  TempDir tree;
  auto file = tree.write("file.md", "x");
  tree.write("only/data.csv", "x");
  EXPECT_EQ(error_of(tree.path() / "missing"),
            "documents path does not exist: " + (tree.path() / "missing").string());
  EXPECT_EQ(error_of(file), "documents path is not a directory: " + file.string());
  // The directory exists and holds a file, but .csv is not a supported extension, which gives the
  // same error as finding nothing.
  EXPECT_EQ(error_of(tree.path() / "only"), "no supported documents found under " +
                                                (tree.path() / "only").string() +
                                                " (supported: .md, .txt, .html, .json)");
}

TEST(LoadDocuments, InvalidUtf8StopsTheLoadWithTheDocumentPath) {
  TempDir tree;
  tree.write("a.md", "fine");
  // 0xE9 opens a three-byte UTF-8 sequence, and the text ends right after it. The valid a.md does
  // not rescue the load: no partial list is returned.
  auto bad = tree.write("b.md", "caf\xE9");
  EXPECT_EQ(error_of(tree.path()), "reading document " + bad.string());
}

TEST(LoadDocuments, SplitsFrontMatterAndTakesTheTitle) {
  TempDir tree;
  tree.write("guide.md", "---\ntitle: Guide\nyear: 2024\n---\n\n# Getting started\nBody.\n");
  tree.write("raw.json", "{\"key\": \"value\"}\n");
  tree.write("empty.txt", "");
  tree.write("bom.md", "\xEF\xBB\xBF---\ntitle: x\n---\nbody\n");
  auto documents = load_documents(tree.path());
  ASSERT_EQ(ids_of(documents),
            (std::vector<std::string>{"bom.md", "empty.txt", "guide.md", "raw.json"}));

  // A byte-order mark before the dashes means there is no front matter.
  EXPECT_EQ(documents[0].text, "\xEF\xBB\xBF---\ntitle: x\n---\nbody\n");
  EXPECT_TRUE(documents[0].metadata.empty());

  EXPECT_EQ(documents[1].text, "");
  EXPECT_EQ(documents[1].title, std::nullopt);

  EXPECT_EQ(documents[2].text, "# Getting started\nBody.\n");
  // The title comes from the first line of the body, not from the title entry in the front matter,
  // which stays in the metadata as Guide.
  EXPECT_EQ(documents[2].title, "Getting started");
  EXPECT_EQ(documents[2].metadata,
            (std::unordered_map<std::string, std::string>{{"title", "Guide"}, {"year", "2024"}}));

  EXPECT_EQ(documents[3].text, "{\"key\": \"value\"}\n");
  EXPECT_EQ(documents[3].title, "{\"key\": \"value\"}");
}

// Leading # marks and surrounding white space are stripped, with no space needed after the marks.
// A line holding only # is not blank, so it yields an empty title instead of moving on to next;
// nullopt is left for bodies without a non-blank line. U+00A0 and U+2003 count as white space.
TEST(TitleOf, TakesTheFirstNonBlankLine) {
  struct Case {
    std::string body;
    std::optional<std::string> title;
  };
  const std::vector<Case> cases = {
      {"# Install guide\ntext", "Install guide"},
      {"\n  \r\n   Plain prose line.  \r\nmore", "Plain prose line."},
      {"##Word\n", "Word"},
      {"#\nnext", ""},
      {"  ###   Spaced   \n", "Spaced"},
      {"\xC2\xA0\t\n\xE2\x80\x83title after unicode blanks", "title after unicode blanks"},
      {"\n \n\t\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.body), c.title) << c.body;
}

}  // namespace
}  // namespace korvane::loader
