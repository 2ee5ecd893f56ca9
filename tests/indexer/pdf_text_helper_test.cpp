// The PDF text helper (modules/tovik-pdf-text) from the outside: a copy of veldaquist-parse finds it only
// in the modules folder beside itself; poppler is loaded by the helper alone; and a PDF whose page takes
// too long, gives too much text, is cancelled or crashes its reader costs only that document, with the
// helper killed and the next document read by a fresh one. The slow PDFs are generated here.
#include "indexer/pdf_text_helper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "indexer/parsers.hpp"
#include "indexer/pdf_helpers.hpp"
#include "indexer/test_files.hpp"
#include "support/child_processes.hpp"
#include "support/elf_needed.hpp"
#include "support/pdf_maker.hpp"

extern char** environ;

namespace tovik {
namespace {

using namespace std::chrono_literals;
using testing_support::child_processes;
using testing_support::ChildProcess;
using testing_support::fixture;
using testing_support::needed_libraries;
using testing_support::pdf_document;
using testing_support::runs_at_one_spot;
using testing_support::ScratchDir;
using testing_support::text_lines;
using testing_support::wait_for_busy_child;
using testing_support::wait_until_ended;
using Clock = std::chrono::steady_clock;

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when the program did not exit normally
  std::string out;
};

// Runs `program` with `args`, standard output into a file of `dir`, standard error discarded.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir) {
  const std::filesystem::path out_path = dir / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (rc != 0) return run;
  int wait_status = 0;
  if (::waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
  std::ostringstream text;
  text << std::ifstream(out_path).rdbuf();
  run.out = text.str();
  return run;
}

constexpr std::string_view kHelperName = "tovik-pdf-text";

class PdfTextHelperTest : public ::testing::Test {
 protected:
  // No PDFium anywhere, so every PDF goes to poppler in the helper.
  void SetUp() override { ::unsetenv("TOVIK_PDFIUM_PATH"); }

  std::filesystem::path write_pdf(const std::string& name, const std::vector<std::string>& pages) {
    return dir_.write(name, pdf_document(pages));
  }

  Result<std::vector<ParsedSection>> parse(const std::filesystem::path& pdf) {
    return parse_file(pdf, ParseOptions{{}, nullptr, &helpers_});
  }

  ScratchDir dir_;
  PdfHelpers helpers_;
};

TEST_F(PdfTextHelperTest, HelperIsLookedForBesideTheProgram) {
  ScratchDir docs;
  std::filesystem::copy_file(fixture("three_pages_blank_middle.pdf"), docs.path() / "doc.pdf");
  docs.write("note.txt", "plain words\n");
  const std::filesystem::path pdf = docs.path() / "doc.pdf";

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> helper;  // what goes into the modules folder beside the copy
    int status;                                   // veldaquist-parse's: 1 when a file failed
    std::vector<std::string> want;                // pieces of the output (files come in any order)
  };
  ScratchDir broken;
  const auto not_a_program = broken.write("tovik-pdf-text", "not a program");
  std::filesystem::permissions(not_a_program, std::filesystem::perms::owner_all);
  const std::vector<Case> cases = {
      {"helper beside the program",
       std::filesystem::path(TOVIK_PDF_TEXT_HELPER),
       0,
       {"section page 1, 41 chars: First page text. Second line of page one.",
        "section page 3, 30 chars: Third page (with parentheses).", "section page -, 11 chars: plain words"}},
      {"no helper: the PDF fails, the other file is read",
       std::nullopt,
       1,
       {"  error [parse_error]: parse error in " + pdf.string() +
            ": the PDF text helper could not be started: no tovik-pdf-text (searched: {modules} (not "
            "there))\n",
        "section page -, 11 chars: plain words"}},
      {"a file that is no program",
       not_a_program,
       1,
       {"  error [parse_error]: parse error in " + pdf.string() +
            ": the PDF text helper could not be started: {modules}/tovik-pdf-text: ",
        "section page -, 11 chars: plain words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy outside the build tree: the tree's own modules folder is not its fallback.
    ScratchDir app;
    const auto program = app.path() / "veldaquist-parse";
    std::filesystem::copy_file(TOVIK_PARSE_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    if (c.helper) {
      std::filesystem::create_directories(app.path() / "modules");
      std::filesystem::copy_file(*c.helper, app.path() / "modules" / "tovik-pdf-text");
    }
    const ProgramRun run = run_program(program, {docs.path().string()}, app.path());
    EXPECT_EQ(run.status, c.status) << run.out;
    for (std::string want : c.want) {
      if (const auto at = want.find("{modules}"); at != std::string::npos)
        want.replace(at, 9, (app.path() / "modules").string());
      EXPECT_NE(run.out.find(want), std::string::npos) << "missing: " << want << "\n" << run.out;
    }
  }
}

// Without PDFium every PDF is read by poppler; the missing library is said once, at info, when the program
// first looks for it, and no PDF logs a warning about it.
TEST_F(PdfTextHelperTest, MissingPdfiumIsSaidOnceAtInfo) {
  ScratchDir docs;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
    std::filesystem::copy_file(fixture("three_pages_blank_middle.pdf"), docs.path() / name);
  ScratchDir app;
  const auto program = app.path() / "veldaquist-parse";
  std::filesystem::copy_file(TOVIK_PARSE_PROGRAM, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(app.path() / "modules");
  std::filesystem::copy_file(TOVIK_PDF_TEXT_HELPER, app.path() / "modules" / "tovik-pdf-text");
  const ProgramRun run = run_program(program, {docs.path().string()}, app.path());
  if (run.out.find("PDFium loaded") != std::string::npos) GTEST_SKIP() << "this machine has a PDFium library";
  EXPECT_EQ(run.status, 0) << run.out;
  auto count = [&](std::string_view piece) {
    std::size_t n = 0;
    for (auto at = run.out.find(piece); at != std::string::npos; at = run.out.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" INFO tovik_lib::indexer::pdfium_setup: PDFium not found; PDF text comes from poppler"),
            1u)
      << run.out;
  EXPECT_EQ(count("PDFium not found"), 1u) << run.out;
  EXPECT_EQ(count(" WARN "), 0u) << run.out;
  EXPECT_EQ(count("section page 3, 30 chars: Third page (with parentheses)."), 3u) << run.out;
}

TEST_F(PdfTextHelperTest, OnlyTheHelperLoadsPoppler) {
  const auto names_poppler = [](const std::vector<std::string>& needed) {
    return std::any_of(needed.begin(), needed.end(),
                       [](const std::string& name) { return name.starts_with("libpoppler"); });
  };
  // The helper itself does: the reader sees what the dynamic loader would.
  EXPECT_TRUE(names_poppler(needed_libraries(TOVIK_PDF_TEXT_HELPER)));
  std::vector<std::filesystem::path> programs = {TOVIK_HOST_PROGRAM, TOVIK_PARSE_PROGRAM};
#ifdef TOVIK_WINDOW_PROGRAM
  programs.emplace_back(TOVIK_WINDOW_PROGRAM);
#endif
  for (const auto& program : programs) {
    SCOPED_TRACE(program.string());
    const std::vector<std::string> needed = needed_libraries(program);
    EXPECT_FALSE(needed.empty());
    EXPECT_FALSE(names_poppler(needed)) << testing::PrintToString(needed);
  }
}

// A page drawing thousands of text runs at one spot keeps poppler busy for longer and longer; the time
// bounds end the document long before it would finish, kill the helper, and name the file.
TEST_F(PdfTextHelperTest, SlowPdfFailsWithinItsTimeBound) {
  std::vector<std::string> slow_pages(20, runs_at_one_spot(2'000));
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    ParseLimits limits;
    std::string detail;  // the parse_error's detail
  };
  const std::vector<Case> cases = {
      {"one page takes too long",
       {runs_at_one_spot(20'000)},
       ParseLimits{.page_time = 300ms},
       "PDF text extraction took too long: page 1 gave no text within 0.3 s"},
      {"the pages take too long together", slow_pages, ParseLimits{.page_time = 30s, .document_time = 500ms},
       "PDF text extraction took too long: the whole document took more than 0.5 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pdf = write_pdf("slow.pdf", c.pages);
    const auto start = Clock::now();
    auto got = parse_file(pdf, ParseOptions{c.limits, nullptr, &helpers_});
    const auto took = Clock::now() - start;
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::parse_error);
    EXPECT_EQ(got.error().first(), pdf.string());
    EXPECT_EQ(got.error().second(), c.detail);
    // Whole seconds at most past the bound (the full parse takes tens of seconds).
    EXPECT_LT(took, std::max(c.limits.page_time, c.limits.document_time) / 10 + 5s);
    // The helper that was reading is gone; the ones left wait for work.
    for (const ChildProcess& helper : child_processes(kHelperName))
      EXPECT_NE(helper.state, 'R') << helper.pid;
  }
}

TEST_F(PdfTextHelperTest, TextPastItsLimitsFailsTheDocument) {
  const std::string line(100, 'x');
  const auto dense = write_pdf("dense.pdf", {text_lines(60, line)});
  const auto five = write_pdf("five.pdf", std::vector<std::string>(5, text_lines(20, line)));
  struct Case {
    std::string name;
    std::filesystem::path pdf;
    ParseLimits limits;
    std::optional<std::string> detail;  // none: parsed
  };
  const std::vector<Case> cases = {
      {"a page with more text than a page may hold", dense, ParseLimits{.page_text_bytes = 4096},
       "page 1 holds more than 4 KiB of text, the most one PDF page may hold"},
      {"pages with more text together than a file may hold", five, ParseLimits{.text_bytes = 8192},
       "the file holds more than 8 KiB of text, the most one file may hold; split it into smaller files to "
       "index it"},
      {"the same pages within the limits", five, ParseLimits{.text_bytes = 16384}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_file(c.pdf, ParseOptions{c.limits, nullptr, &helpers_});
    if (!c.detail) {
      ASSERT_TRUE(got.has_value()) << app_error_fmt(got.error());
      EXPECT_EQ(got->size(), 5u);
      continue;
    }
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind(), ErrorKind::parse_error);
    EXPECT_EQ(got.error().second(), *c.detail);
  }
}

// Cancelling ends the read of a page poppler would take half a minute for, at once: the helper is
// killed rather than waited for.
TEST_F(PdfTextHelperTest, CancelEndsASlowPageAtOnce) {
  const auto pdf = write_pdf("slow.pdf", {runs_at_one_spot(20'000)});
  const CancelTokenPtr token = CancelToken::make();
  auto parsed = std::async(std::launch::async, [&] {
    return parse_file(pdf, ParseOptions{{}, token.get(), &helpers_});
  });
  const pid_t busy = wait_for_busy_child(kHelperName, 0.3);
  ASSERT_NE(busy, 0) << "no helper got to work";
  const auto cancelled_at = Clock::now();
  token->cancel();
  ASSERT_EQ(parsed.wait_for(60s), std::future_status::ready);
  const auto took = Clock::now() - cancelled_at;
  auto got = parsed.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), ErrorKind::cancelled);
  EXPECT_LT(took, 2s);
  EXPECT_TRUE(testing_support::has_ended(busy));
}

// A helper that dies in a document (here killed from outside, as a crash would end it; SIGKILL, which no
// handler of a sanitizer build catches) fails that document only; one that ended while idle is replaced
// without a word.
TEST_F(PdfTextHelperTest, HelperThatEndsCostsOnlyItsDocument) {
  const auto slow = write_pdf("slow.pdf", {runs_at_one_spot(20'000)});
  const auto good = fixture("three_pages_blank_middle.pdf");
  auto parsed = std::async(std::launch::async, [&] { return parse(slow); });
  const pid_t busy = wait_for_busy_child(kHelperName, 0.3);
  ASSERT_NE(busy, 0) << "no helper got to work";
  ::kill(busy, SIGKILL);
  auto got = parsed.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().second().find(
                ". poppler: poppler panicked: the PDF text helper ended unexpectedly (signal 9). "),
            std::string::npos)
      << got.error().second();

  auto next = parse(good);
  ASSERT_TRUE(next.has_value()) << app_error_fmt(next.error());
  EXPECT_EQ(next->size(), 2u);
  // Every idle helper ends; the next document starts a new one.
  const auto idle = child_processes(kHelperName);
  ASSERT_FALSE(idle.empty());
  for (const ChildProcess& helper : idle) ::kill(helper.pid, SIGKILL);
  for (const ChildProcess& helper : idle) ASSERT_TRUE(wait_until_ended(helper.pid));
  auto after = parse(good);
  ASSERT_TRUE(after.has_value()) << app_error_fmt(after.error());
  EXPECT_EQ(after->size(), 2u);
}

}  // namespace
}  // namespace tovik
