// bind_pdfium_library: dlopen and dlsym through core/shared_library.
#include "indexer/pdfium_binding.hpp"

#include "core/shared_library.hpp"

namespace tovik {

// Opens the library, looks up its entry points by name into one table, and returns either that
// table or an error text. Eleven functions are required and one is optional. Nothing here calls
// FPDF_InitLibrary, which PDFium needs before it loads a document.
std::expected<PdfiumApi, std::string> bind_pdfium_library(const std::string& file) {
  auto opened = open_dynamic_library(file);
  if (!opened) return std::unexpected(std::move(opened).error());
  void* handle = *opened;
  PdfiumApi api;
  std::string missing;
  bind_symbol(handle, "FPDF_InitLibrary", api.FPDF_InitLibrary, missing);
  bind_symbol(handle, "FPDF_LoadCustomDocument", api.FPDF_LoadCustomDocument, missing);
  bind_symbol(handle, "FPDF_GetPageCount", api.FPDF_GetPageCount, missing);
  bind_symbol(handle, "FPDF_LoadPage", api.FPDF_LoadPage, missing);
  bind_symbol(handle, "FPDFText_LoadPage", api.FPDFText_LoadPage, missing);
  bind_symbol(handle, "FPDF_GetPageWidthF", api.FPDF_GetPageWidthF, missing);
  bind_symbol(handle, "FPDF_GetPageHeightF", api.FPDF_GetPageHeightF, missing);
  bind_symbol(handle, "FPDFText_GetBoundedText", api.FPDFText_GetBoundedText, missing);
  bind_symbol(handle, "FPDFText_ClosePage", api.FPDFText_ClosePage, missing);
  bind_symbol(handle, "FPDF_ClosePage", api.FPDF_ClosePage, missing);
  bind_symbol(handle, "FPDF_CloseDocument", api.FPDF_CloseDocument, missing);
  if (!missing.empty()) {
    // The half-filled table is dropped with the handle. On success the handle is left open,
    // because unloading would leave the returned pointers dangling.
    close_dynamic_library(handle);
    return std::unexpected("the library does not export " + missing);
  }
  // A separate string keeps this optional lookup from failing the bind.
  std::string unused;
  bind_symbol(handle, "FPDF_GetLastError", api.FPDF_GetLastError, unused);
  return api;
}

}  // namespace tovik
