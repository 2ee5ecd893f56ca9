// poppler_extract_text with poppler-cpp, which is used only here.
#include "indexer/poppler_text.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-rectangle.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "core/log.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";

// poppler writes its complaints about damaged files to stderr by default; they belong in the debug log.
void route_poppler_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          log_debug(kTarget, "poppler", {{"message", message}});
        },
        nullptr);
  });
}

std::expected<std::string, PdfFallbackFailure> extract(const std::filesystem::path& path) {
  route_poppler_messages();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
  if (!doc)
    return std::unexpected(
        PdfFallbackFailure{false, "cannot open the document (missing, damaged or not a PDF)"});
  if (doc->is_locked())
    return std::unexpected(PdfFallbackFailure{false, "the document is encrypted and needs a password"});
  std::string text;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (page) {
      const poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      // poppler ends a page's text with its own form feed; page ends are marked once, below.
      std::string page_text(utf8.begin(), utf8.end());
      while (!page_text.empty() && page_text.back() == '\f') page_text.pop_back();
      std::replace(page_text.begin(), page_text.end(), '\f', '\n');
      text += page_text;
    }
    text += '\f';
  }
  return text;
}

}  // namespace

std::expected<std::string, PdfFallbackFailure> poppler_extract_text(const std::filesystem::path& path) {
  // poppler-cpp reports only through return values, but allocation failures on hostile files still throw;
  // the caller reports them as the extractor's abnormal failure.
  try {
    return extract(path);
  } catch (const std::exception& e) {
    return std::unexpected(PdfFallbackFailure{true, e.what()});
  } catch (...) {
    return std::unexpected(PdfFallbackFailure{true, ""});
  }
}

}  // namespace tovik
