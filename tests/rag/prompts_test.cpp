// The system prompts are compared byte for byte: their size, line endings, ends, and a digest of the whole.
#include "rag/prompts.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Pins the system prompts to exact bytes, so a changed word, space or line ending fails a test. A
// table checks the size, opening, ending and FNV-1a digest of each prompt, and a second test
// counts line endings to show that one prompt uses CR LF and the other two a bare LF. A deliberate
// edit to a prompt therefore needs a new digest here, and a new size or line count where those
// change.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The bytes must be read as unsigned: a signed char above 0x7F, as in a UTF-8 dash, would be
  // sign-extended and disturb the upper bits of the hash.
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  // Matches are counted without overlap, and the searched text must not be empty, since the
  // position would then never move on.
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

TEST(PromptsTest, EachPromptHasItsExactBytes) {
  struct Case {
    const char* name;
    std::string_view text;
    std::size_t bytes;
    std::uint64_t digest;
    std::string_view starts;
    std::string_view ends;
  };
  const Case cases[] = {
      {"base", base_system_prompt(), 602, 0xec6e3fe4a1d6f922ull, "You are Veldaquist, a precise assistant",
       "Always include citations for factual claims drawn from the context."},
      {"research", research_system_prompt(), 5501, 0x198f8b859e5db278ull,
       "# PDF Research Methodology\r\n\r\n",
       "- Never end an answer with a question fishing for further engagement.\r\n"},
      {"summary", summary_system_prompt(), 434, 0xe482d6b40f12c8dcull,
       "You rewrite a single document chunk into a short, readable preview.\nRules:\n",
       "- Reply in the same language as the chunk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text.size(), c.bytes);
    EXPECT_TRUE(c.text.starts_with(c.starts));
    EXPECT_TRUE(c.text.ends_with(c.ends));
    EXPECT_EQ(fnv1a(c.text), c.digest);
  }
}

TEST(PromptsTest, LineEndingsDifferBetweenPrompts) {
  const std::string_view research = research_system_prompt();
  EXPECT_EQ(count(research, "\r\n"), 156u);
  // Each CR LF holds one line feed, so equal counts leave no bare LF.
  EXPECT_EQ(count(research, "\n"), 156u) << "every line feed is part of a CR LF";
  for (std::string_view lf_only : {base_system_prompt(), summary_system_prompt()}) {
    EXPECT_EQ(count(lf_only, "\r"), 0u);
    EXPECT_FALSE(lf_only.ends_with("\n"));
  }
  EXPECT_EQ(count(base_system_prompt(), "\n"), 8u);
  // Non-ASCII punctuation is kept as written (en and em dashes, the arrow-free quotes).
  EXPECT_NE(summary_system_prompt().find("Output 1\u20133 plain sentences."), std::string_view::npos);
  EXPECT_NE(research.find("verbatim if a shorter answer is sufficient \u2014 these are scaffolds"),
            std::string_view::npos);
}

}  // namespace
}  // namespace tovik
