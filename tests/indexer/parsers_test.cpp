// parse_file over real fixture files, with no PDFium library present (PDFs go through poppler).
#include "indexer/parsers.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/fs.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::fixture;
using testing_support::ScratchDir;

// The variable is removed from the whole process before each test and not put back. The failure
// cases rely on it: their expected details say that PDFium could not be initialised, which would
// not hold if the search found a library.
class ParsersTest : public ::testing::Test {
 protected:
  // The PDFium search must find nothing in this suite.
  void SetUp() override { ::unsetenv("TOVIK_PDFIUM_PATH"); }
};

// One expected section. Its text is compared whole, so stray text or spacing fails the case. The
// page is nullopt for text, Markdown and docx, and a page number counted from 1 for PDFs.
struct Want {
  std::string text;
  std::optional<std::int64_t> page;
};

// The ASSERT lines return from this helper only, not from the calling test, so one bad fixture
// does not keep the later ones from being checked; the trace tells which file failed.
void expect_sections(const std::filesystem::path& path, const std::vector<Want>& want) {
  SCOPED_TRACE(path.string());
  auto got = parse_file(path);
  ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
  // Must stay ahead of the loop, which indexes got by the length of want and would read past its
  // end if fewer sections came back.
  ASSERT_EQ(got->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*got)[i].text, want[i].text);
    EXPECT_EQ((*got)[i].page, want[i].page);
  }
}

TEST_F(ParsersTest, ParsesEachFormatIntoNormalizedSections) {
  expect_sections(fixture("crlf_spacing.txt"), {{"Hello world\n\nSecond line\nthird", std::nullopt}});
  // List items become paragraphs of their own, while the table keeps its pipes and separator row
  // and the code lines keep their single line break.
  expect_sections(
      fixture("sample.md"),
      {{"Title\n\nA paragraph with emphasis and a link.\n\none\n\ntwo\n\n| a | b |\n|---|---|\n| 1 | 2 |"
        "\n\ncode line 1\ncode line 2\n\nAT&T \u263A",
        std::nullopt}});
  expect_sections(fixture("two_paragraphs_and_table.docx"), {{"First\n\nSecond", std::nullopt}});
  expect_sections(fixture("hyperlink_only.docx"), {{"Before\n\nAfter tabbed", std::nullopt}});
  // Page 2 has no text and gives no section, and the pages after it keep their own numbers: the
  // result is 1 then 3, not 1 then 2.
  expect_sections(fixture("three_pages_blank_middle.pdf"),
                  {{"First page text.\nSecond line of page one.", 1}, {"Third page (with parentheses).", 3}});
}

// Each file here is readable only if its extension is folded first. The Kelvin sign needs Unicode
// lower-casing: an ASCII-only fold would leave it in place, and the name would not match
// "markdown".
TEST_F(ParsersTest, ChoosesTheFormatByLowerCasedExtension) {
  ScratchDir dir;
  const auto pdf = dir.path() / "REPORT.PDF";
  std::filesystem::copy_file(fixture("three_pages_blank_middle.pdf"), pdf);
  const auto md = dir.write("notes.MarkDown", "# Head\n\n*body*\n");
  // U+212A KELVIN SIGN lower-cases to an ASCII k.
  const auto kelvin = dir.write("x.MAR\u212ADOWN", "kelvin");
  auto pdf_sections = parse_file(pdf);
  ASSERT_TRUE(pdf_sections.has_value()) << app_error_fmt(pdf_sections.error());
  EXPECT_EQ(pdf_sections->size(), 2u);
  auto md_sections = parse_file(md);
  ASSERT_TRUE(md_sections.has_value());
  EXPECT_EQ(md_sections->at(0).text, "Head\n\nbody");
  auto kelvin_sections = parse_file(kelvin);
  ASSERT_TRUE(kelvin_sections.has_value());
  EXPECT_EQ(kelvin_sections->at(0).text, "kelvin");
}

TEST_F(ParsersTest, MarkdownKeepsOnlyText) {
  struct Case {
    std::string_view name;
    std::string_view markdown;
    std::string_view want;
  };
  // Hard and soft breaks both end as one newline. Numeric references are decoded by value: &#65;
  // and &#x42; are 65 and 66, so "AB", and &#x4a; is 74, "J". Zero becomes U+FFFD, and an unknown
  // name stays as written.
  const Case cases[] = {
      {"heading, emphasis, link, list",
       "# Title\n\nSome *very* **bold** [link](http://x.test \"t\").\n\n- one\n- two\n",
       "Title\n\nSome very bold link.\n\none\n\ntwo"},
      {"hard and soft breaks", "line one  \nline two\nline three\n", "line one\nline two\nline three"},
      {"image description kept, target dropped", "![a cat](cat.png)\n", "a cat"},
      {"inline code and inline HTML", "use `x = 1` <b>now</b>\n", "use x = 1 now"},
      {"block quote and rule", "> quoted\n\n---\n\nafter\n", "quoted\n\nafter"},
      {"strikethrough stays literal", "~~old~~ new\n", "~~old~~ new"},
      {"numeric entities and unknown names", "&#65;&#x42; &bogus; &#0;\n", "AB &bogus; \uFFFD"},
      {"hex entities in either letter case", "&#x4a;&#X4A;&#xe9;&#xE9; &#x1F600;\n",
       "JJ\u00E9\u00E9 \U0001F600"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is the same for each case, so a case must be parsed before the next one is written;
    // the .md ending is what selects the Markdown parser.
    auto sections = parse_file(dir.write("case.md", c.markdown));
    ASSERT_TRUE(sections.has_value()) << app_error_fmt(sections.error());
    EXPECT_EQ(sections->at(0).text, c.want);
  }
}

TEST_F(ParsersTest, BadInputGivesAClearErrorNamingTheFile) {
  ScratchDir dir;
  const auto csv = dir.write("data.csv", "a,b\n");
  const auto no_ext = dir.write("README", "text\n");
  const auto comment_only = dir.write("comment.md", "<!-- nothing here -->\n\n---\n");
  // Text files with NUL bytes are not text, wherever the NUL sits; the read stops at the block holding it.
  const auto nul_filled = dir.write("zeros.txt", std::string(300000, '\0'));
  // The NUL sits at offset 200000, so a check of only the start of the file would miss it. It is
  // built with a count because a plain literal converted to a string would stop at the NUL.
  const auto nul_late = dir.write("late.md", std::string(200000, 'a') + std::string(1, '\0') + "tail");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // parser has to notice the file type without such an open or the test hangs. The .txt ending
  // gets it past the extension check.
  const auto fifo = dir.path() / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::filesystem::path path;
    ErrorKind kind;
    std::string detail_start;  // parse_error detail, or the first datum for the other kinds
  };
  // Details are matched by their start, because several go on with wording from a library or a
  // list of searched places. A file without an extension is reported with an empty one.
  const Case cases[] = {
      {csv, ErrorKind::unsupported_file_type, "csv"},
      {no_ext, ErrorKind::unsupported_file_type, ""},
      {fixture("whitespace_only.txt"), ErrorKind::parse_error, "empty file"},
      {fixture("latin1.txt"), ErrorKind::io, "stream did not contain valid UTF-8"},
      {fixture("binary_named.md"), ErrorKind::parse_error, "not a text file"},
      {nul_filled, ErrorKind::parse_error, "not a text file"},
      {nul_late, ErrorKind::parse_error, "not a text file"},
      {fifo, ErrorKind::invalid_path, " is not a regular file"},
      {dir.path() / "missing.txt", ErrorKind::io, ""},
      {comment_only, ErrorKind::parse_error, "empty markdown after stripping"},
      {fixture("empty_body.docx"), ErrorKind::parse_error, "empty docx after extraction"},
      {fixture("not_a_zip.docx"), ErrorKind::parse_error, "docx parse error: "},
      {fixture("no_document_part.docx"), ErrorKind::parse_error,
       "docx parse error: missing main document part"},
      {fixture("scanned_no_text.pdf"), ErrorKind::parse_error,
       "no extractable text via poppler — may be a scanned PDF (run OCR first)"},
      {fixture("truncated.pdf"), ErrorKind::parse_error,
       "both PDF extractors failed. PDFium: PDFium init error: PDFium dynamic library not found (searched: "},
      {fixture("malformed.pdf"), ErrorKind::parse_error,
       "both PDF extractors failed. PDFium: PDFium init error: "},
      {fixture("encrypted_user_password.pdf"), ErrorKind::parse_error,
       "both PDF extractors failed. PDFium: PDFium init error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto got = parse_file(c.path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), c.kind) << app_error_fmt(got.error());
    // What first() holds depends on the kind: the path for parse_error, with the detail in
    // second(), but the extension for unsupported_file_type. The other two kinds are therefore
    // checked through the formatted message.
    if (c.kind == ErrorKind::parse_error) {
      EXPECT_EQ(got.error().first(), path_to_utf8(c.path));
      EXPECT_TRUE(got.error().second().starts_with(c.detail_start)) << got.error().second();
    } else if (c.kind == ErrorKind::unsupported_file_type) {
      EXPECT_EQ(got.error().first(), c.detail_start);
    } else if (c.kind == ErrorKind::invalid_path) {
      EXPECT_EQ(app_error_fmt(got.error()), "invalid path: " + path_to_utf8(c.path) + c.detail_start);
    } else {
      EXPECT_TRUE(app_error_fmt(got.error()).starts_with("io: ")) << app_error_fmt(got.error());
      EXPECT_NE(app_error_fmt(got.error()).find(path_to_utf8(c.path)), std::string::npos);
    }
  }
}

// Every format stops at the text limit and names it; a file of exactly the limit is read.
TEST_F(ParsersTest, TextPastTheLimitFailsWithTheLimitInTheMessage) {
  ScratchDir dir;
  const std::string sixteen = "sixteen bytes..\n";
  // Guards the boundary cases below: 15 characters and the newline make exactly 16 bytes, and one
  // more "x" makes 17.
  ASSERT_EQ(sixteen.size(), 16u);
  struct Case {
    std::filesystem::path path;
    std::uint64_t limit;
    bool fits;
  };
  // The docx rows show that extracted text is what counts: "First", a blank line and "Second" make
  // 13 bytes, over 8 but under 4096. The PDF's first page alone has 41, over 16.
  const Case cases[] = {
      {dir.write("at_limit.txt", sixteen), 16, true},
      {dir.write("one_over.txt", sixteen + "x"), 16, false},
      {dir.write("big.md", "# Title\n\n" + std::string(5000, 'w') + "\n"), 4096, false},
      {fixture("two_paragraphs_and_table.docx"), 8, false},
      {fixture("two_paragraphs_and_table.docx"), 4096, true},
      {fixture("three_pages_blank_middle.pdf"), 16, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + " at " + std::to_string(c.limit));
    auto got = parse_file(c.path, ParseOptions{ParseLimits{.text_bytes = c.limit}, nullptr});
    if (c.fits) {
      EXPECT_TRUE(got.has_value()) << app_error_fmt(got.error());
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::parse_error);
    EXPECT_EQ(got.error().first(), path_to_utf8(c.path));
    EXPECT_EQ(got.error().second(), "the file holds more than " + describe_bytes(c.limit) +
                                        " of text, the most one file may hold; split it into smaller files "
                                        "to index it");
  }
  // The expected message above is built with describe_bytes itself, so a change in its wording
  // would pass there; this line pins it. The value is widened to 64 bits before the shift.
  EXPECT_EQ(describe_bytes(std::uint64_t{50} << 20), "50 MiB");
}

TEST_F(ParsersTest, BothExtractorsFailingNamesEachFailure) {
  auto got = parse_file(fixture("encrypted_user_password.pdf"));
  ASSERT_FALSE(got.has_value());
  // A reference into got, valid as long as got is neither moved from nor reassigned.
  const std::string& detail = got.error().second();
  EXPECT_NE(detail.find("<system library path>, system error: "), std::string::npos) << detail;
  // The surrounding full stops are part of the match, so it also checks how the poppler failure is
  // joined to the PDFium one before it and the advice after it.
  EXPECT_NE(detail.find(". poppler: poppler error: the document is encrypted and needs a password. "),
            std::string::npos)
      << detail;
  EXPECT_TRUE(detail.ends_with(". Try converting the file to plain text or markdown.")) << detail;
}

}  // namespace
}  // namespace tovik
