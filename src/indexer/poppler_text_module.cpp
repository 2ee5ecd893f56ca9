// The PDF text module: poppler-cpp behind the plain C entry of detail/poppler_text_abi.hpp. Built as a module
// of its own and loaded by poppler_text.cpp on the first PDF that needs it.
#include "indexer/detail/poppler_text_abi.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <poppler-rectangle.h>

namespace tovik {
namespace {

// poppler's message hook is one per process; each thread reports to the sink of the document it reads.
thread_local const PopplerTextSink* current_sink = nullptr;

void route_poppler_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          if (current_sink != nullptr) current_sink->diagnostic(current_sink->context, message.c_str());
        },
        nullptr);
  });
}

// Clears the thread's sink however the read ends.
class SinkScope {
 public:
  explicit SinkScope(const PopplerTextSink* sink) { current_sink = sink; }
  ~SinkScope() { current_sink = nullptr; }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;
};

int extract(const char* path, const PopplerTextSink& sink) {
  route_poppler_messages();
  SinkScope scope(&sink);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return kPopplerTextCannotOpen;
  if (doc->is_locked()) return kPopplerTextLocked;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    std::string page_text;
    if (page) {
      const poppler::byte_array utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      // poppler ends a page's text with its own form feed; the caller marks page ends itself.
      page_text.assign(utf8.begin(), utf8.end());
      while (!page_text.empty() && page_text.back() == '\f') page_text.pop_back();
      std::replace(page_text.begin(), page_text.end(), '\f', '\n');
    }
    sink.page(sink.context, page_text.data(), page_text.size());
  }
  return kPopplerTextDone;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tovik_poppler_text_extract_v1(
    const char* path, const PopplerTextSink* sink) {
  // poppler-cpp reports only through return values, but allocation failures on hostile files still throw;
  // no exception may leave the module.
  try {
    return extract(path, *sink);
  } catch (const std::exception& e) {
    sink->exception(sink->context, e.what());
  } catch (...) {
    sink->exception(sink->context, "");
  }
  return kPopplerTextException;
}

// The entry must keep the type the program binds it as.
static_assert(std::is_same_v<decltype(&tovik_poppler_text_extract_v1), PopplerTextExtractFn>);

}  // namespace tovik
