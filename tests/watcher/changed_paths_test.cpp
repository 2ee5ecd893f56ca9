// The batch filter: relative paths under the first matching root, the reserved data folder, the
// document extensions, de-duplication and order.
#include "watcher/changed_paths.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Every batch built here has the kind modify, so the cases vary in their paths and not in the kind
// of change.
FolderChange change(std::vector<std::filesystem::path> paths) {
  return FolderChange{FolderChange::Kind::modify, std::move(paths)};
}

TEST(ChangedPathsTest, KeepsDocumentsAndFoldersRelativeToTheirRoot) {
  // The order matters: /w/outer stands before /w/outer/inner, so /w/outer/inner/a.md matches the
  // outer root first and is reported as inner/a.md, not a.md.
  const std::vector<std::filesystem::path> roots = {"/w/outer", "/w/outer/inner", "/w/other"};
  struct Case {
    const char* name;
    std::vector<FolderChange> changes;
    std::vector<std::string> want;
  };
  // Roots match by whole path components: /w/outerx/a.md starts with the text "/w/outer" but lies
  // outside it. The last extension decides, so notes.docx.bak is dropped, while "New folder" has
  // none and is kept as a possible folder. Sorting goes by character code, which puts B.md before
  // a.pdf.
  const Case cases[] = {
      {"extension case ignored", {change({"/w/outer/report.PDF"})}, {"report.PDF"}},
      {"subfolder", {change({"/w/outer/sub/report.PDF"})}, {"sub/report.PDF"}},
      {"temporary and database files",
       {change({"/w/outer/notes.tmp", "/w/outer/notes.docx.bak", "/w/outer/index.sqlite-wal"})},
       {}},
      {"a folder name has no extension", {change({"/w/outer/New folder"})}, {"New folder"}},
      {"reserved folder, exact case only",
       {change({"/w/outer/.tovik/a.md", "/w/outer/.Tovik/a.md"})},
       {".Tovik/a.md"}},
      {"nested roots report to the outer one", {change({"/w/outer/inner/a.md"})}, {"inner/a.md"}},
      {"same relative path under two roots",
       {change({"/w/outer/a.md"}), change({"/w/other/a.md"})},
       {"a.md"}},
      {"a path under no root", {change({"/w/outerx/a.md", "/elsewhere/a.md"})}, {}},
      {"no paths at all", {change({})}, {}},
      {"a watched folder itself (notifications were lost)", {change({}), change({"/w/other"})}, {"."}},
      {"a name ending in a dot", {change({"/w/outer/draft."})}, {}},
      {"all five extensions, sorted",
       {change(
           {"/w/outer/e.txt", "/w/outer/d.markdown", "/w/outer/c.docx", "/w/outer/B.md", "/w/outer/a.pdf"})},
       {"B.md", "a.pdf", "c.docx", "d.markdown", "e.txt"}},
      {"a burst on one file",
       {change({"/w/outer/a.md"}), change({"/w/outer/a.md", "/w/outer/a.md"})},
       {"a.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so order and duplicates count as well as membership.
    EXPECT_EQ(changed_paths(roots, c.changes), c.want);
  }
}

}  // namespace
}  // namespace tovik
