// Source access: only regular files of a registered workspace are opened or read, judged with links
// resolved; the PDF extension is checked on the path as given and on the resolved one.
#include "workspace/source_access.hpp"

#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/path_key.hpp"
#include "support/fake_opener.hpp"
#include "workspace/registry_rows.hpp"
#include "workspace/temp_folder.hpp"

namespace tovik {
namespace {

using testing_support::TempFolder;
namespace fs = std::filesystem;

// Registers one workspace made of the whole docs folder and the single file outside/picked.pdf.
// The neighbours secret.pdf and data.txt are not registered, which lets the tests show that
// picking a file does not open up the folder around it.
class SourceAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs_ = tmp_.path() / "docs";
    outside_ = tmp_.path() / "outside";
    fs::create_directories(docs_ / "sub");
    fs::create_directories(outside_);
    // The upper-case extension is deliberate test data: reads of this file succeed only if the
    // extension check ignores case.
    write(docs_ / "report.PDF", "%PDF-1.4 report");
    write(docs_ / "sub" / "deep.pdf", "%PDF deep");
    write(docs_ / "notes.txt", "notes");
    write(docs_ / "empty.pdf", "");
    write(outside_ / "secret.pdf", "%PDF secret");
    write(outside_ / "picked.pdf", "%PDF picked");
    write(outside_ / "data.txt", "data");
    auto opened = open_workspace_registry(tmp_.path() / "config");
    ASSERT_TRUE(opened.has_value());
    manager_ = std::move(*opened);
    // The files must already be on disk at this point, because creating the record resolves each
    // source and fails for a missing one.
    auto ws = create_workspace_record(
        *manager_, "Docs",
        {WorkspaceSource{SourceKind::folder, docs_.string(), {}},
         WorkspaceSource{SourceKind::files, {}, {(outside_ / "picked.pdf").string()}}},
        RetrievalMode::full_context, "", "", 0);
    ASSERT_TRUE(ws.has_value()) << app_error_fmt(ws.error());
  }

  // Binary mode keeps the bytes as written, so sizes and offsets match the literals in the tests.
  // The temporary stream closes the file at the end of the statement.
  static void write(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Each way the preview reads a PDF, as text or the error: whole, its size, and one range.
  using Read = std::function<Result<std::string>(WorkspaceManager&, const std::string&)>;
  // Brings the three result types to one, so that a single loop can check them all. Errors pass
  // through unchanged, a size becomes decimal text, and bytes become a string.
  template <typename T>
  static Result<std::string> as_text(const Result<T>& got) {
    if (!got) return fail(got.error());
    // The choice must be made at compile time, since an integer has no begin() and the other
    // branch would not compile for it.
    if constexpr (std::is_same_v<T, std::uint64_t>) {
      return std::to_string(*got);
    } else {
      return std::string(got->begin(), got->end());
    }
  }
  // Pairs each reader with a label for failure traces. The refusal and size-limit tests run all
  // three, so a check missing from one of them is caught. The range reader asks for 3 bytes from
  // offset 1, a small request that is not refused for its own length.
  static std::vector<std::pair<const char*, Read>> readers() {
    return {
        {"whole",
         [](WorkspaceManager& m, const std::string& p) { return as_text(read_workspace_pdf(m, p)); }},
        {"size", [](WorkspaceManager& m, const std::string& p) { return as_text(workspace_pdf_size(m, p)); }},
        {"range", [](WorkspaceManager& m,
                     const std::string& p) { return as_text(read_workspace_pdf_range(m, p, 1, 3)); }},
    };
  }

  TempFolder tmp_;
  fs::path docs_;
  fs::path outside_;
  std::shared_ptr<WorkspaceManager> manager_;
  FakeOpener opener_;
};

TEST(PdfExtensionTest, LastComponentAfterLastDotInAnyCase) {
  struct Case {
    const char* path;
    bool want;
  };
  // Only the last component counts, and a dot at its very start begins a hidden name and not an
  // extension. So "/d/.pdf" has none, while in "/d/..pdf" the last dot is the second character and
  // the extension is pdf. The dot in "/d.pdf/report" belongs to a folder.
  for (const Case c : {Case{"/d/report.pdf", true}, Case{"/d/report.PDF", true}, Case{"report.Pdf", true},
                       Case{"/d/..pdf", true}, Case{"/d/report.txt", false}, Case{"/d/report.pdf.bak", false},
                       Case{"/d/report", false}, Case{"/d/.pdf", false}, Case{"/d.pdf/report", false},
                       Case{"/d/report.", false}, Case{"", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_pdf_extension(c.path), c.want);
  }
}

TEST_F(SourceAccessTest, ReadsPdfsThatBelongToAWorkspace) {
  struct Case {
    fs::path path;
    std::string want;
  };
  // The link and its target both lie inside docs, so following it stays within the workspace;
  // links as such are not refused.
  fs::create_symlink(docs_ / "report.PDF", docs_ / "alias.pdf");
  // picked.pdf is allowed through its own files entry, the others through the docs folder. The
  // empty file reads as zero bytes and is not an error.
  const Case cases[] = {
      {docs_ / "report.PDF", "%PDF-1.4 report"},
      {docs_ / "sub" / "deep.pdf", "%PDF deep"},
      {docs_ / "sub" / ".." / "report.PDF", "%PDF-1.4 report"},
      {docs_ / "empty.pdf", ""},
      {outside_ / "picked.pdf", "%PDF picked"},
      {docs_ / "alias.pdf", "%PDF-1.4 report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto bytes = read_workspace_pdf(*manager_, c.path.string());
    ASSERT_TRUE(bytes.has_value()) << app_error_fmt(bytes.error());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.want);
    auto size = workspace_pdf_size(*manager_, c.path.string());
    ASSERT_TRUE(size.has_value()) << app_error_fmt(size.error());
    // The size must agree with the number of bytes a full read returns, also through the link and
    // the "sub/.." spelling.
    EXPECT_EQ(*size, c.want.size());
  }
}

TEST_F(SourceAccessTest, ReadsARangeClippedToTheFile) {
  struct Case {
    std::uint64_t offset;
    std::uint64_t length;
    std::string want;
  };
  const std::string path = (docs_ / "report.PDF").string();  // "%PDF-1.4 report", 15 bytes
  // With 15 bytes, offset 9 leaves 6, so asking for 100 gives "report". An offset at the end (15)
  // or far past it (1000) gives an empty result and not an error. A length of exactly
  // kMaxPdfRangeBytes is still accepted.
  for (const Case& c : {Case{0, 4, "%PDF"}, Case{9, 6, "report"}, Case{9, 100, "report"}, Case{15, 4, ""},
                        Case{1000, 4, ""}, Case{3, 0, ""}, Case{0, kMaxPdfRangeBytes, "%PDF-1.4 report"}}) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    auto bytes = read_workspace_pdf_range(*manager_, path, c.offset, c.length);
    ASSERT_TRUE(bytes.has_value()) << app_error_fmt(bytes.error());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.want);
  }
  // One byte over the limit of 8388608 is refused. The requested length is what counts: clipping
  // to this 15-byte file would have made it harmless.
  auto too_long = read_workspace_pdf_range(*manager_, path, 0, kMaxPdfRangeBytes + 1);
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(app_error_fmt(too_long.error()), "invalid path: range too large for preview (8388609 bytes)");
}

TEST_F(SourceAccessTest, RefusesWhatIsNotAWorkspacePdf) {
  // The name lies inside docs, but the target does not, so membership has to be decided on the
  // resolved path.
  fs::create_symlink(outside_ / "secret.pdf", docs_ / "escape.pdf");
  // Here the target is inside the workspace and the name ends in .pdf; only the extension of the
  // resolved file gives it away.
  fs::create_symlink(docs_ / "notes.txt", docs_ / "renamed.pdf");
  fs::create_directories(docs_ / "folder.pdf");
  struct Case {
    const char* name;
    fs::path path;
    ErrorKind kind;
    std::string message;  // empty: only the kind is checked
  };
  // The table also fixes the order of the checks. The missing gone.txt is reported as not a PDF,
  // so the extension of the given path is tested before the file is looked up, while gone.pdf
  // passes that test and fails as io. Messages quote the path as given, not the target of a link.
  const Case cases[] = {
      {"a PDF outside every workspace", outside_ / "secret.pdf", ErrorKind::invalid_path,
       "invalid path: " + (outside_ / "secret.pdf").string() + " does not belong to any workspace"},
      {"a .pdf link pointing outside", docs_ / "escape.pdf", ErrorKind::invalid_path,
       "invalid path: " + (docs_ / "escape.pdf").string() + " does not belong to any workspace"},
      {"a .pdf link to a text file", docs_ / "renamed.pdf", ErrorKind::invalid_path,
       "invalid path: not a PDF: " + (docs_ / "renamed.pdf").string()},
      {"another extension", docs_ / "notes.txt", ErrorKind::invalid_path,
       "invalid path: not a PDF: " + (docs_ / "notes.txt").string()},
      {"a missing file with another extension", docs_ / "gone.txt", ErrorKind::invalid_path,
       "invalid path: not a PDF: " + (docs_ / "gone.txt").string()},
      {"a missing PDF", docs_ / "gone.pdf", ErrorKind::io, ""},
      {"a folder named .pdf", docs_ / "folder.pdf", ErrorKind::invalid_path, ""},
      // Never looked up from the program's working folder, whatever lies there.
      {"a relative path", "docs/report.pdf", ErrorKind::invalid_path,
       "invalid path: docs/report.pdf is not an absolute path"},
  };
  for (const auto& [how, read] : readers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(how) + ": " + c.name);
      auto bytes = read(*manager_, c.path.string());
      ASSERT_FALSE(bytes.has_value());
      EXPECT_EQ(bytes.error().kind(), c.kind) << app_error_fmt(bytes.error());
      if (!c.message.empty()) {
        EXPECT_EQ(app_error_fmt(bytes.error()), c.message);
      }
    }
  }
}

TEST_F(SourceAccessTest, PreviewCapIsSixtyFourMebibytes) {
  struct Case {
    std::uintmax_t size;
    bool ok;
  };
  // The limit is inclusive: 67108864 bytes pass and 67108865 do not. It applies to the size of the
  // file, so even the 3-byte range and the size query are refused above it.
  for (const Case c : {Case{kMaxPdfPreviewBytes, true}, Case{kMaxPdfPreviewBytes + 1, false}}) {
    const fs::path big = docs_ / "big.pdf";
    write(big, "");
    // Growing the file fills it with zero bytes without the test having to build 64 MiB in memory.
    // It also shows that the readers do not ask for a PDF header.
    fs::resize_file(big, c.size);
    for (const auto& [how, read] : readers()) {
      SCOPED_TRACE(std::string(how) + ": " + std::to_string(c.size));
      auto got = read(*manager_, big.string());
      ASSERT_EQ(got.has_value(), c.ok);
      if (!c.ok) {
        EXPECT_EQ(app_error_fmt(got.error()), "invalid path: PDF too large for preview (67108865 bytes)");
      }
    }
    if (c.ok) {
      // A file right at the limit must come back whole, not cut short.
      EXPECT_EQ(read_workspace_pdf(*manager_, big.string())->size(), c.size);
    }
  }
}

TEST_F(SourceAccessTest, OpensWorkspaceFilesByTheirResolvedPath) {
  // Unlike the preview, opening does not require a PDF: a text file is accepted.
  ASSERT_TRUE(
      open_workspace_source(*manager_, opener_, (docs_ / "sub" / ".." / "notes.txt").string()).has_value());
  ASSERT_TRUE(open_workspace_source(*manager_, opener_, (outside_ / "picked.pdf").string()).has_value());
  // The opener receives canonical paths in call order, so "sub/.." is gone by the time a program
  // would be launched.
  EXPECT_EQ(opener_.opened(), (std::vector<std::string>{fs::canonical(docs_ / "notes.txt").string(),
                                                        fs::canonical(outside_ / "picked.pdf").string()}));
}

// A file whose name is not UTF-8 is stored under its key; opening and previewing it by that key reach
// the real file, and its neighbour with a different undecodable byte stays a different file.
TEST_F(SourceAccessTest, KeysOfNamesThatAreNotUtf8LeadToTheRealFile) {
  write(docs_ / "r\xE9port.pdf", "%PDF latin-1 e-acute");
  write(docs_ / "r\xE8port.pdf", "%PDF latin-1 e-grave");
  const std::string acute = path_key(docs_ / "r\xE9port.pdf");
  const std::string grave = path_key(docs_ / "r\xE8port.pdf");
  // If the undecodable byte were simply replaced by U+FFFD, both names would give the same text
  // and one file could be opened in place of the other.
  ASSERT_NE(acute, grave);
  auto bytes = read_workspace_pdf(*manager_, acute);
  ASSERT_TRUE(bytes.has_value()) << app_error_fmt(bytes.error());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF latin-1 e-acute");
  ASSERT_TRUE(open_workspace_source(*manager_, opener_, grave).has_value());
  // The opener gets the real file name with its original byte, not the key that was passed in.
  EXPECT_EQ(opener_.opened(), (std::vector<std::string>{(fs::canonical(docs_) / "r\xE8port.pdf").string()}));
}

TEST_F(SourceAccessTest, OpenRefusesMissingForeignAndNonFilePaths) {
  fs::create_symlink(outside_ / "data.txt", docs_ / "escape.txt");
  struct Case {
    const char* name;
    fs::path path;
    std::string message;
  };
  // A missing file is an invalid path here, whereas the PDF readers report io for one. The folder
  // "sub" does belong to the workspace and is refused for not being a regular file.
  const Case cases[] = {
      {"missing", docs_ / "gone.md",
       "invalid path: " + (docs_ / "gone.md").string() + " does not exist (was it moved or deleted?)"},
      {"outside", outside_ / "data.txt",
       "invalid path: " + (outside_ / "data.txt").string() + " does not belong to any workspace"},
      {"link leading outside", docs_ / "escape.txt",
       "invalid path: " + (docs_ / "escape.txt").string() + " does not belong to any workspace"},
      {"a folder", docs_ / "sub", "invalid path: " + (docs_ / "sub").string() + " is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_workspace_source(*manager_, opener_, c.path.string());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(app_error_fmt(opened.error()), c.message);
  }
  // Each refusal has to come before the opener is called; an error returned after a launch would
  // be too late.
  EXPECT_TRUE(opener_.opened().empty());
}

TEST_F(SourceAccessTest, LaunchFailureIsReportedAsOpenFailed) {
  // The file itself is valid and registered, so the error can come only from the launch step.
  opener_.fail_next("no application for this type");
  auto opened = open_workspace_source(*manager_, opener_, (docs_ / "notes.txt").string());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), ErrorKind::other);
  EXPECT_EQ(app_error_fmt(opened.error()), "open failed: no application for this type");
}

}  // namespace
}  // namespace tovik
