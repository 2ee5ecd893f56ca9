// The PDFium page walk: a file-access callback over pread, the bounded text of each page, UTF-16 decoding.
#include "indexer/pdfium_pages.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/text.hpp"

namespace tovik {
namespace {

// PDFium pulls the document through this callback; 1 is success, 0 failure.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  // The descriptor lives on read_pdfium_pages' stack, so this pointer holds only until that
  // function returns.
  const int fd = *static_cast<const int*>(param);
  unsigned long done = 0;
  while (done < size) {
    // pread may deliver less than asked, so each round continues after the bytes already copied:
    // 1000 of 4096 leaves 3096 to read at position + 1000.
    const ::ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    // Zero means the file ended inside the requested block; a partly filled block is reported as a
    // failure.
    if (got <= 0) return 0;
    done += static_cast<unsigned long>(got);
  }
  return 1;
}

// Must run straight after the failed load, before another PDFium call can change the last error.
std::string load_error_text(const PdfiumApi& api) {
  if (api.FPDF_GetLastError == nullptr) return "the document could not be opened";
  switch (api.FPDF_GetLastError()) {
    case 2:
      return "file not found or could not be opened";
    case 3:
      return "file not in PDF format or corrupted";
    case 4:
      return "password required or incorrect password";
    case 5:
      return "unsupported security scheme";
    case 6:
      return "page not found or content error";
    default:
      return "unknown error";
  }
}

// UTF-16LE code units to UTF-8; nothing when a surrogate is unpaired.
std::optional<std::string> decode_utf16(const std::vector<unsigned short>& units, std::size_t count) {
  std::string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The bounds test comes first, so a high surrogate in the last place never reads past the
      // counted units.
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      // A low surrogate that belongs to a pair was consumed by the extra increment above, so one
      // met here has no partner.
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string page_text(const PdfiumApi& api, PdfiumPage page, PdfiumTextPage text_page) {
  const double width = api.FPDF_GetPageWidthF(page);
  const double height = api.FPDF_GetPageHeightF(page);
  // PDF coordinates start at the bottom left, so the top edge is the height and the bottom is 0.
  // Without a buffer, the call only returns the length needed.
  const int length = api.FPDFText_GetBoundedText(text_page, 0.0, height, width, 0.0, nullptr, 0);
  if (length <= 0) return {};
  std::vector<unsigned short> units(static_cast<std::size_t>(length) + 1, 0);
  const int written = api.FPDFText_GetBoundedText(text_page, 0.0, height, width, 0.0, units.data(), length);
  if (written <= 0) return {};
  // The clamp keeps the index below within the buffer, whatever count the library returns.
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(written), units.size());
  while (count > 0 && units[count - 1] == 0) --count;  // a terminating NUL, when the library writes one
  return decode_utf16(units, count).value_or(std::string());
}

}  // namespace

std::optional<std::string> read_pdfium_pages(const PdfiumApi& api, int fd, std::uint64_t size,
                                             const PdfiumPageSink& sink) {
  // PDFium reads through `access` while pages load, so it and `param` must outlive the document.
  int param = fd;
  PdfiumFileAccess access{static_cast<unsigned long>(size), read_block, &param};
  PdfiumDocument document = api.FPDF_LoadCustomDocument(&access, nullptr);
  if (document == nullptr) return load_error_text(api);
  // A count of zero or less delivers no pages and still ends without an error.
  const int pages = api.FPDF_GetPageCount(document);
  for (int index = 0; index < pages; ++index) {
    PdfiumPage page = api.FPDF_LoadPage(document, index);
    if (page == nullptr) break;  // the pages before it are the result
    PdfiumTextPage text_page = api.FPDFText_LoadPage(page);
    if (text_page == nullptr) {
      sink.skipped(index + 1);
      api.FPDF_ClosePage(page);
      continue;
    }
    // The text is extracted while both handles are open; then the text page is closed before the
    // page it came from.
    sink.page(index + 1, page_text(api, page, text_page));
    api.FPDFText_ClosePage(text_page);
    api.FPDF_ClosePage(page);
  }
  api.FPDF_CloseDocument(document);
  return std::nullopt;
}

}  // namespace tovik
