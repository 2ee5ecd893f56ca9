// read_poppler_pages: poppler-cpp's document, page and text-layout calls.
#include "indexer/poppler_pages.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-rectangle.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace tovik {
namespace {

// The hook installed below captures nothing and finds the receiver here. The pointer outlives the
// call that set it, until the next call replaces it.
void (*current_diagnostic)(const std::string&) = nullptr;

}  // namespace

PopplerRead read_poppler_pages(const char* data, std::size_t size,
                               const std::function<void(int page, std::string text)>& page,
                               void (*diagnostic)(const std::string& message)) {
  current_diagnostic = diagnostic;
  poppler::set_debug_error_function(
      [](const std::string& message, void*) {
        if (current_diagnostic != nullptr) current_diagnostic(message);
      },
      nullptr);
  // The length is passed to poppler as an int, so a size above INT_MAX is refused before the cast
  // could change it.
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return PopplerRead::cannot_open;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data, static_cast<int>(size)));
  if (!doc) return PopplerRead::cannot_open;
  if (doc->is_locked()) return PopplerRead::locked;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> one(doc->create_page(i));
    std::string text;
    // A page that could not be created keeps its empty text and is still delivered, so later pages
    // keep their numbers.
    if (one) {
      const poppler::byte_array utf8 =
          one->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      // poppler ends a page's text with its own form feed; pages are delivered one by one instead.
      text.assign(utf8.begin(), utf8.end());
      while (!text.empty() && text.back() == '\f') text.pop_back();
      // Only form feeds inside the page are left by now: "a\fb\f" has become "a\fb" and ends as
      // "a\nb".
      std::replace(text.begin(), text.end(), '\f', '\n');
    }
    // poppler counts pages from 0, the callback from 1.
    page(i + 1, std::move(text));
  }
  return PopplerRead::done;
}

}  // namespace tovik
