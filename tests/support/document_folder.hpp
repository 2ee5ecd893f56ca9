// DocumentFolder: a scratch folder of real documents for the indexing suites, copied from the indexer
// fixtures: a multi-page PDF, a DOCX, Markdown, a text file in a subfolder and one broken PDF.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace tovik::testing_support {

// Not thread-safe; one owner (the test). Removed with the object.
class DocumentFolder {
 public:
  // Display paths of the five documents, relative to docs().
  static constexpr std::string_view kPdf = "report.pdf";
  static constexpr std::string_view kDocx = "table.docx";
  static constexpr std::string_view kMarkdown = "notes.md";
  static constexpr std::string_view kText = "sub/spacing.txt";
  static constexpr std::string_view kBroken = "broken.pdf";

  DocumentFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() /
            ("tovik_docs_" + std::string(info ? info->name() : "test") + "_" + std::to_string(rd()));
    std::filesystem::create_directories(root_ / "docs" / "sub");
    copy("three_pages_blank_middle.pdf", kPdf);
    copy("two_paragraphs_and_table.docx", kDocx);
    copy("sample.md", kMarkdown);
    copy("crlf_spacing.txt", kText);
    copy("truncated.pdf", kBroken);
  }
  ~DocumentFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  DocumentFolder(const DocumentFolder&) = delete;
  DocumentFolder& operator=(const DocumentFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // The folder source; canonical, as the registry stores it.
  std::filesystem::path docs() const { return std::filesystem::canonical(root_ / "docs"); }
  std::filesystem::path path(std::string_view relative) const { return docs() / relative; }

  void write(std::string_view relative, std::string_view bytes) const {
    const auto full = root_ / "docs" / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void append(std::string_view relative, std::string_view bytes) const {
    std::ofstream(root_ / "docs" / relative, std::ios::binary | std::ios::app)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  // From the build's definition: __FILE__ is relative when the compiler cache rewrites paths, and the
  // tests run in their own build folders.
  static std::filesystem::path fixtures() {
    return std::filesystem::path(TOVIK_TEST_FIXTURES_DIR) / "indexer";
  }
  void copy(std::string_view fixture, std::string_view relative) const {
    std::filesystem::copy_file(fixtures() / fixture, root_ / "docs" / relative,
                               std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path root_;
};

}  // namespace tovik::testing_support
