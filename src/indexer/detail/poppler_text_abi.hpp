// The entry of the PDF text module (libtovik_poppler_text.so), the only code that links poppler, so
// that the program maps poppler and the libraries under it only when a PDF falls back to it. Plain C
// types: the program and the module share nothing but these declarations.
#pragma once

#include <cstddef>

namespace tovik {

extern "C" {

// Where the module delivers a document. The callbacks run on the calling thread, before the entry
// returns, and must not throw.
struct PopplerTextSink {
  void* context;
  // Once per page, in page order: the page's UTF-8 text without form feeds (poppler's own are taken
  // out), empty for a page poppler cannot create.
  void (*page)(void* context, const char* utf8, std::size_t size);
  // poppler's complaints about a damaged file, which it would otherwise print to stderr.
  void (*diagnostic)(void* context, const char* message);
  // The text of an exception that escaped poppler (the exception status); may be empty.
  void (*exception)(void* context, const char* message);
};

enum PopplerTextStatus : int {
  kPopplerTextDone = 0,        // every page delivered (a document of no pages delivers none)
  kPopplerTextCannotOpen = 1,  // missing, damaged or not a PDF
  kPopplerTextLocked = 2,      // encrypted, needs a password
  kPopplerTextException = 3,   // poppler threw; pages delivered so far are incomplete
};

// Reads the document at `path` (the file system's bytes) into `sink`; returns a PopplerTextStatus.
// Thread-safe: documents are independent.
using PopplerTextExtractFn = int (*)(const char* path, const PopplerTextSink* sink);

}  // extern "C"

// The entry's exported name; its version changes whenever the declarations above do.
inline constexpr const char* kPopplerTextEntryName = "tovik_poppler_text_extract_v1";

}  // namespace tovik
