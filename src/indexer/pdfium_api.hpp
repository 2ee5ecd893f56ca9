// The few PDFium C functions that PDF parsing uses, declared here from the library's documented ABI
// (opaque handles, a file-access callback record) and bound at run time (pdfium_binding).
#pragma once

namespace tovik {

// Layout of PDFium's FPDF_FILEACCESS: the file length and a callback that copies a block of the file.
struct PdfiumFileAccess {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  void* m_Param;
};

using PdfiumDocument = void*;
using PdfiumPage = void*;
using PdfiumTextPage = void*;

// The bound function table. Immutable after binding. Documents are read through it only inside the PDF
// text helper, one at a time per helper process.
struct PdfiumApi {
  void (*FPDF_InitLibrary)() = nullptr;
  PdfiumDocument (*FPDF_LoadCustomDocument)(PdfiumFileAccess* access, const char* password) = nullptr;
  int (*FPDF_GetPageCount)(PdfiumDocument document) = nullptr;
  PdfiumPage (*FPDF_LoadPage)(PdfiumDocument document, int index) = nullptr;
  PdfiumTextPage (*FPDFText_LoadPage)(PdfiumPage page) = nullptr;
  float (*FPDF_GetPageWidthF)(PdfiumPage page) = nullptr;
  float (*FPDF_GetPageHeightF)(PdfiumPage page) = nullptr;
  int (*FPDFText_GetBoundedText)(PdfiumTextPage text_page, double left, double top, double right,
                                 double bottom, unsigned short* buffer, int buffer_length) = nullptr;
  void (*FPDFText_ClosePage)(PdfiumTextPage text_page) = nullptr;
  void (*FPDF_ClosePage)(PdfiumPage page) = nullptr;
  void (*FPDF_CloseDocument)(PdfiumDocument document) = nullptr;
  // Optional: only sharpens the text of a load failure.
  unsigned long (*FPDF_GetLastError)() = nullptr;
};

}  // namespace tovik
