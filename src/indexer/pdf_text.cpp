// The PDF page walk through the bound PDFium functions and the fallback rules around it.
#include "indexer/pdf_text.hpp"

#include <cstdio>
#include <memory>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "indexer/normalize.hpp"
#include "indexer/pdfium_setup.hpp"
#include "indexer/poppler_text.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// PDFium pulls the document through this callback; 1 is success, 0 failure.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  std::FILE* file = static_cast<std::FILE*>(param);
  if (::fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, size, file) == size ? 1 : 0;
}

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
      if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string page_text(const PdfiumApi& api, PdfiumPage page, PdfiumTextPage text_page) {
  const double width = api.FPDF_GetPageWidthF(page);
  const double height = api.FPDF_GetPageHeightF(page);
  const int length = api.FPDFText_GetBoundedText(text_page, 0.0, height, width, 0.0, nullptr, 0);
  if (length <= 0) return {};
  std::vector<unsigned short> units(static_cast<std::size_t>(length) + 1, 0);
  const int written = api.FPDFText_GetBoundedText(text_page, 0.0, height, width, 0.0, units.data(), length);
  if (written <= 0) return {};
  std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(written), units.size());
  while (count > 0 && units[count - 1] == 0) --count;  // a terminating NUL, when the library writes one
  return decode_utf16(units, count).value_or(std::string());
}

}  // namespace

std::expected<std::vector<ParsedSection>, PdfiumFailure> extract_pdf_pdfium(
    const std::filesystem::path& path) {
  auto library = pdfium_instance();
  if (!library)
    return std::unexpected(PdfiumFailure{PdfiumFailure::Kind::init, pdfium_not_found_error(library.error())});
  const PdfiumApi& api = (*library)->api;
  const std::string file_text = path_to_utf8(path);

  std::lock_guard lock(pdfium_lock());
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return std::unexpected(PdfiumFailure{PdfiumFailure::Kind::load, "file not found or could not be opened"});
  std::error_code ec;
  const auto length = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(PdfiumFailure{PdfiumFailure::Kind::load, ec.message()});
  PdfiumFileAccess access{static_cast<unsigned long>(length), read_block, file.get()};
  PdfiumDocument document = api.FPDF_LoadCustomDocument(&access, nullptr);
  if (document == nullptr)
    return std::unexpected(PdfiumFailure{PdfiumFailure::Kind::load, load_error_text(api)});

  std::vector<ParsedSection> sections;
  const int pages = api.FPDF_GetPageCount(document);
  for (int index = 0; index < pages; ++index) {
    PdfiumPage page = api.FPDF_LoadPage(document, index);
    if (page == nullptr) break;  // the pages before it are the result
    PdfiumTextPage text_page = api.FPDFText_LoadPage(page);
    if (text_page == nullptr) {
      log_debug(kTarget, "PDFium failed to read page text; skipping page",
                {{"file", file_text}, {"page", std::to_string(index + 1)}, {"error", "no text page"}});
      api.FPDF_ClosePage(page);
      continue;
    }
    std::string text = normalize_text(page_text(api, page, text_page));
    if (!text.empty()) sections.push_back(ParsedSection{std::move(text), index + 1});
    api.FPDFText_ClosePage(text_page);
    api.FPDF_ClosePage(page);
  }
  api.FPDF_CloseDocument(document);
  return sections;
}

Result<std::vector<ParsedSection>> parse_pdf(const std::filesystem::path& path) {
  const std::string file_text = path_to_utf8(path);
  auto pdfium = extract_pdf_pdfium(path);
  if (pdfium) {
    if (pdfium->empty()) {
      return fail(AppError::parse_error(
          file_text, "no extractable text via PDFium — may be a scanned PDF (run OCR first)"));
    }
    return std::move(*pdfium);
  }
  const std::string pdfium_error =
      (pdfium.error().kind == PdfiumFailure::Kind::init ? "PDFium init error: " : "PDFium load error: ") +
      pdfium.error().text;
  const std::string label(kPdfFallbackLabel);
  // Without the library every PDF goes to poppler, which is the normal path then (pdfium_instance said
  // once that the library is missing); a document the library could not open is worth a warning.
  const bool library_missing = pdfium.error().kind == PdfiumFailure::Kind::init;
  if (library_missing) {
    log_debug(kTarget, "reading with " + label + " (no PDFium)", {{"file", file_text}});
  } else {
    log_warn(kTarget, "PDFium parse failed; falling back to " + label,
             {{"file", file_text}, {"error", pdfium_error}});
  }

  auto fallback = poppler_extract_text(path);
  if (fallback) {
    if (!library_missing)
      log_info(kTarget, label + " fallback succeeded after PDFium failure", {{"file", file_text}});
    std::vector<ParsedSection> sections;
    std::int64_t page = 1;
    std::size_t begin = 0;
    // Every piece counts, a trailing empty one after the last form feed too; empty pages keep their number.
    while (true) {
      const std::size_t feed = fallback->find('\f', begin);
      const std::size_t end = feed == std::string::npos ? fallback->size() : feed;
      std::string text = normalize_text(std::string_view(*fallback).substr(begin, end - begin));
      if (!text.empty()) sections.push_back(ParsedSection{std::move(text), page});
      if (feed == std::string::npos) break;
      begin = feed + 1;
      ++page;
    }
    if (!sections.empty()) return sections;
    return fail(AppError::parse_error(
        file_text, "no extractable text via " + label + " — may be a scanned PDF (run OCR first)"));
  }
  const PdfFallbackFailure& failure = fallback.error();
  const std::string fallback_error =
      failure.abnormal ? label + " panicked: " + (failure.message.empty() ? "unknown panic" : failure.message)
                       : label + " error: " + failure.message;
  return fail(AppError::parse_error(file_text, "both PDF extractors failed. PDFium: " + pdfium_error + ". " +
                                                   label + ": " + fallback_error +
                                                   ". Try converting the file to plain text or markdown."));
}

}  // namespace tovik
