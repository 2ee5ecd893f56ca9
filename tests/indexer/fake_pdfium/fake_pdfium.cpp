// A stand-in for the PDFium library, built by the test suite as libpdfium.so from our own declarations
// of the few functions the parser binds. It "opens" files that start with "FAKEPDF\n", whose pages are
// separated by "\n---\n"; a page "!nopage" cannot be loaded, "!notext" has no text page and "!badutf16"
// yields an unpaired surrogate. Anything else fails to load with error 3 (not a PDF). Built with
// TOVIK_FAKE_PDFIUM_CRASHES_ON_LOAD it ends the process that loads it, as a faulty library could.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FileAccess {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* m_Param;
};

struct Document {
  std::vector<std::string> pages;
};
struct Page {
  std::string text;
};
struct TextPage {
  std::u16string text;
};

unsigned long g_last_error = 0;

std::u16string widen(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      c = b & 0x07;
      len = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      len = 2;
    }
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace

#ifdef TOVIK_FAKE_PDFIUM_CRASHES_ON_LOAD
__attribute__((constructor)) static void crash_on_load() {
  std::abort();
}
#endif

extern "C" {

__attribute__((visibility("default"))) void FPDF_InitLibrary() {}

__attribute__((visibility("default"))) unsigned long FPDF_GetLastError() {
  return g_last_error;
}

__attribute__((visibility("default"))) void* FPDF_LoadCustomDocument(FileAccess* access,
                                                                     const char* /*password*/) {
  std::string bytes(access->m_FileLen, '\0');
  if (access->m_FileLen > 0 &&
      !access->m_GetBlock(access->m_Param, 0, reinterpret_cast<unsigned char*>(bytes.data()),
                          access->m_FileLen)) {
    g_last_error = 2;
    return nullptr;
  }
  constexpr std::string_view kMagic = "FAKEPDF\n";
  if (bytes.compare(0, kMagic.size(), kMagic) != 0) {
    g_last_error = 3;
    return nullptr;
  }
  auto* doc = new Document;
  std::string rest = bytes.substr(kMagic.size());
  while (true) {
    const std::size_t sep = rest.find("\n---\n");
    doc->pages.push_back(rest.substr(0, sep));
    if (sep == std::string::npos) break;
    rest = rest.substr(sep + 5);
  }
  return doc;
}

__attribute__((visibility("default"))) int FPDF_GetPageCount(void* doc) {
  return static_cast<int>(static_cast<Document*>(doc)->pages.size());
}

__attribute__((visibility("default"))) void* FPDF_LoadPage(void* doc, int index) {
  const std::string& text = static_cast<Document*>(doc)->pages.at(static_cast<std::size_t>(index));
  if (text == "!nopage") return nullptr;
  return new Page{text};
}

__attribute__((visibility("default"))) void* FPDFText_LoadPage(void* page) {
  const std::string& text = static_cast<Page*>(page)->text;
  if (text == "!notext") return nullptr;
  if (text == "!badutf16") return new TextPage{std::u16string(1, static_cast<char16_t>(0xD800))};
  return new TextPage{widen(text)};
}

__attribute__((visibility("default"))) float FPDF_GetPageWidthF(void*) {
  return 612.0f;
}
__attribute__((visibility("default"))) float FPDF_GetPageHeightF(void*) {
  return 792.0f;
}

#ifndef TOVIK_FAKE_PDFIUM_INCOMPLETE
// Like the real one: with no buffer, the length including a terminating NUL; else the units written.
__attribute__((visibility("default"))) int FPDFText_GetBoundedText(void* text_page, double, double, double,
                                                                   double, unsigned short* buffer,
                                                                   int length) {
  const std::u16string& text = static_cast<TextPage*>(text_page)->text;
  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer == nullptr || length <= 0) return needed;
  const int count = length < needed ? length : needed;
  for (int i = 0; i < count; ++i) {
    buffer[i] = i < static_cast<int>(text.size())
                    ? static_cast<unsigned short>(text[static_cast<std::size_t>(i)])
                    : 0;
  }
  return count;
}
#endif

__attribute__((visibility("default"))) void FPDFText_ClosePage(void* text_page) {
  delete static_cast<TextPage*>(text_page);
}
__attribute__((visibility("default"))) void FPDF_ClosePage(void* page) {
  delete static_cast<Page*>(page);
}
__attribute__((visibility("default"))) void FPDF_CloseDocument(void* doc) {
  delete static_cast<Document*>(doc);
}

}  // extern "C"
