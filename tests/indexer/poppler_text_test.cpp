// The PDF text module from the outside: a copy of veldaquist-parse finds it only in the modules folder
// beside itself and, without it, fails just the PDFs that need it; and the programs do not load poppler
// at start (their ELF dynamic sections name no poppler library).
#include "indexer/poppler_text.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "indexer/test_files.hpp"
#include "support/elf_needed.hpp"

extern char** environ;

namespace tovik {
namespace {

using testing_support::fixture;
using testing_support::needed_libraries;
using testing_support::ScratchDir;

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

TEST(PopplerTextTest, ModuleIsLookedForBesideTheProgram) {
  ScratchDir docs;
  std::filesystem::copy_file(fixture("three_pages_blank_middle.pdf"), docs.path() / "doc.pdf");
  docs.write("note.txt", "plain words\n");
  const std::filesystem::path pdf = docs.path() / "doc.pdf";
  // No PDFium anywhere, so every PDF goes to the module.
  ::unsetenv("TOVIK_PDFIUM_PATH");

  struct Case {
    std::string name;
    std::optional<std::filesystem::path> module;  // what goes into the modules folder beside the copy
    int status;                                   // veldaquist-parse's: 1 when a file failed
    std::vector<std::string> want;                // pieces of the output (files come in any order)
  };
  ScratchDir broken;
  const auto not_a_library = broken.write("libtovik_poppler_text.so", "not a library");
  const std::vector<Case> cases = {
      {"module beside the program",
       std::filesystem::path(TOVIK_POPPLER_TEXT_MODULE),
       0,
       {"section page 1, 41 chars: First page text. Second line of page one.",
        "section page 3, 30 chars: Third page (with parentheses).", "section page -, 11 chars: plain words"}},
      {"no module: the PDF fails, the other file is read",
       std::nullopt,
       1,
       {"  error [parse_error]: parse error in " + pdf.string() +
            ": both PDF extractors failed. PDFium: PDFium init error: ",
        ". poppler: poppler error: the PDF text module could not be loaded: no loadable "
        "libtovik_poppler_text.so (searched: {modules} (not there)).",
        ". Try converting the file to plain text or markdown.", "section page -, 11 chars: plain words"}},
      {"a file that is no library",
       not_a_library,
       1,
       {". poppler: poppler error: the PDF text module could not be loaded: no loadable "
        "libtovik_poppler_text.so (searched: {modules} (",
        "section page -, 11 chars: plain words"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy outside the build tree: the tree's own modules folder is not its fallback.
    ScratchDir app;
    const auto program = app.path() / "veldaquist-parse";
    std::filesystem::copy_file(TOVIK_PARSE_PROGRAM, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    if (c.module) {
      std::filesystem::create_directories(app.path() / "modules");
      std::filesystem::copy_file(*c.module, app.path() / "modules" / "libtovik_poppler_text.so");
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

// Without PDFium every PDF is read by the module; the missing library is said once, at info, when the
// program first looks for it, and no PDF logs a warning about it.
TEST(PopplerTextTest, MissingPdfiumIsSaidOnceAtInfo) {
  ScratchDir docs;
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
    std::filesystem::copy_file(fixture("three_pages_blank_middle.pdf"), docs.path() / name);
  ::unsetenv("TOVIK_PDFIUM_PATH");
  ScratchDir app;
  const auto program = app.path() / "veldaquist-parse";
  std::filesystem::copy_file(TOVIK_PARSE_PROGRAM, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(app.path() / "modules");
  std::filesystem::copy_file(TOVIK_POPPLER_TEXT_MODULE, app.path() / "modules" / "libtovik_poppler_text.so");
  const ProgramRun run = run_program(program, {docs.path().string()}, app.path());
  if (run.out.find("PDFium loaded") != std::string::npos) GTEST_SKIP() << "this machine has a PDFium library";
  EXPECT_EQ(run.status, 0) << run.out;
  auto count = [&](std::string_view piece) {
    std::size_t n = 0;
    for (auto at = run.out.find(piece); at != std::string::npos; at = run.out.find(piece, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(
      count(
          " INFO tovik_lib::indexer::pdfium_setup: PDFium not found; PDF text comes from the poppler module"),
      1u)
      << run.out;
  EXPECT_EQ(count("PDFium not found"), 1u) << run.out;
  EXPECT_EQ(count(" WARN "), 0u) << run.out;
  EXPECT_EQ(count("section page 3, 30 chars: Third page (with parentheses)."), 3u) << run.out;
}

TEST(PopplerTextTest, ProgramsDoNotLoadPopplerAtStart) {
  const auto names_poppler = [](const std::vector<std::string>& needed) {
    return std::any_of(needed.begin(), needed.end(),
                       [](const std::string& name) { return name.starts_with("libpoppler"); });
  };
  // The module itself does: the reader sees what the dynamic loader would.
  EXPECT_TRUE(names_poppler(needed_libraries(TOVIK_POPPLER_TEXT_MODULE)));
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

}  // namespace
}  // namespace tovik
