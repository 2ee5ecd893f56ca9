// The libraries the programs load at start: libcurl and libzip (with the TLS stack and libcrypto behind
// them) are opened on first use, so neither the window program nor the host may list them as needed; and
// without a usable copy a request or a DOCX parse fails with an error that names the library.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/elf_needed.hpp"

extern char** environ;

namespace tovik {
namespace {

using testing_support::needed_libraries;

TEST(StartupLibrariesTest, ProgramsNeedNeitherCurlNorZipAtLoad) {
  for (const char* program : {TOVIK_WINDOW_PROGRAM, TOVIK_HOST_PROGRAM}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> needed = needed_libraries(program);
    // A program that needs nothing would mean the reader failed, not that the check passed.
    ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end());
    for (const std::string& library : needed) {
      EXPECT_FALSE(library.starts_with("libcurl") || library.starts_with("libzip")) << library;
    }
  }
}

// Runs the probe with `library_path` (when not empty) first on the library path; its standard output.
std::string run_probe(const std::string& library_path, const std::string& docx) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("LD_LIBRARY_PATH=")) env_text.emplace_back(*e);
  }
  if (!library_path.empty()) env_text.push_back("LD_LIBRARY_PATH=" + library_path);
  std::vector<char*> env;
  for (std::string& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);
  std::string probe = TOVIK_LAZY_LIBRARY_PROBE;
  std::string docx_arg = docx;
  char* argv[] = {probe.data(), docx_arg.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execve(argv[0], argv, env.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status << ":\n" << text;
  return text;
}

TEST(StartupLibrariesTest, ARequestAndADocxParseFailByNameWithoutAUsableLibrary) {
  struct Case {
    const char* library_path;
    const char* http_line;  // how the request's line starts
    const char* docx_line;  // a part of the parse's line
  };
  const Case cases[] = {
      // The system's copies load on first use: the request reaches the transport (nothing listens on
      // that port), the DOCX parses.
      {"", "http: Failed to connect to 127.0.0.1 port 1", "ok"},
      // Stand-ins with the real sonames that export nothing the program binds: an error for the request
      // and one for the file, each naming its library.
      {TOVIK_STUB_LIBRARY_DIR, "http: the HTTP library (libcurl.so.4) does not export curl_version_info",
       "two_paragraphs_and_table.docx: docx parse error: the DOCX library (libzip.so.4) does not export "
       "zip_discard"},
      // A libcurl release without the protocol allow-list: the request is refused before it is made; the
      // DOCX still parses with the system's libzip.
      {TOVIK_OLD_CURL_DIR,
       "http: the HTTP library (libcurl.so.4) is version 7.61.0; this program needs 7.85.0 or later (it was "
       "built with ",
       "ok"},
  };
  const std::string docx = std::string(TOVIK_APP_FIXTURES) + "/indexer/two_paragraphs_and_table.docx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library_path);
    const std::string out = run_probe(c.library_path, docx);
    const std::size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos) << out;
    const std::string http_line = out.substr(0, newline);
    const std::string docx_line = out.substr(newline + 1);
    EXPECT_TRUE(http_line.starts_with(c.http_line)) << http_line;
    EXPECT_NE(docx_line.find(c.docx_line), std::string::npos) << docx_line;
  }
}

}  // namespace
}  // namespace tovik
