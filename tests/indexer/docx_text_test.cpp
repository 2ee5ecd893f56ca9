// docx_to_text: the size cap on inflated parts and the refusal to expand entities.
#include "indexer/docx_text.hpp"

#include <gtest/gtest.h>

#include "core/fs.hpp"
#include "indexer/test_files.hpp"

namespace tovik {
namespace {

using testing_support::fixture;

// The same bytes are read twice, first with a cap of 1 << 20 bytes (1 MiB), then with the default
// one. The second read succeeds, which shows that the cap caused the refusal and not a damaged
// file.
TEST(DocxTextTest, RefusesAPartThatInflatesPastTheCap) {
  auto bytes = read_file_bytes(fixture("bomb_2mib_part.docx"));
  ASSERT_TRUE(bytes.has_value());
  auto capped = docx_to_text(*bytes, std::size_t{1} << 20);
  ASSERT_FALSE(capped.has_value());
  EXPECT_NE(capped.error().find("larger than 1 MiB uncompressed"), std::string::npos) << capped.error();
  auto uncapped = docx_to_text(*bytes);
  ASSERT_TRUE(uncapped.has_value()) << uncapped.error();
  EXPECT_EQ(*uncapped, "x\n\n");
}

// Either outcome passes: an error, or text without the expansion. The checks on content therefore
// run only when text came back.
TEST(DocxTextTest, NeverExpandsDeclaredEntities) {
  auto bytes = read_file_bytes(fixture("external_entity.docx"));
  ASSERT_TRUE(bytes.has_value());
  auto text = docx_to_text(*bytes);
  if (text.has_value()) {
    // The first blank line must be the one that ends the text, so there is a single paragraph.
    EXPECT_EQ(text->find("\n\n"), text->size() - 2);
    EXPECT_TRUE(text->starts_with("Safe ")) << *text;
    auto hostname = read_file_text("/etc/hostname");
    // An empty string is found at position 0 of any text, so an empty host name would fail the
    // check below; an unreadable file skips it too.
    if (hostname && !hostname->empty()) {
      EXPECT_EQ(text->find(*hostname), std::string::npos);
    }
  }
}

TEST(DocxTextTest, ReadsTheMainPartNamedByTheRelationships) {
  auto bytes = read_file_bytes(fixture("renamed_main_part.docx"));
  ASSERT_TRUE(bytes.has_value());
  auto text = docx_to_text(*bytes);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text, "Renamed part\n\n");
}

}  // namespace
}  // namespace tovik
