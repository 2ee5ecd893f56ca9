// What the program and its PDF text helper (modules/tovik-pdf-text) say to each other over the socket
// the helper gets as descriptor 3. Every message is a frame: one byte of kind, the payload's length as
// four little-endian bytes, then the payload. The program sends a request with the document's open
// descriptor beside it (SCM_RIGHTS); the helper answers with "accepted", then pages, skipped pages and
// diagnostics in any mix, and one "end". Both sides are built from this header, in one build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik::pdf_text_protocol {

// The descriptor the helper finds its socket on.
inline constexpr int kSocketFd = 3;

enum class FrameKind : std::uint8_t {
  request = 'R',       // program → helper: Engine byte, then for Engine::pdfium the library files to try in
                       // order, each followed by a NUL (a bare name last: the system's search)
  accepted = 'A',      // helper → program: the request and its descriptor arrived; empty
  page = 'P',          // page number (u32, from 1), then the page's UTF-8 text as the engine gave it
  skipped_page = 'S',  // page number (u32): PDFium could not read this page's text
  diagnostic = 'D',    // a complaint of the engine about a damaged file, at most kMaxDiagnostic bytes
  end = 'E',           // EndStatus byte, then a message (empty for done)
};

enum class Engine : std::uint8_t { poppler = 0, pdfium = 1 };

enum class EndStatus : std::uint8_t {
  done = 0,                // every page delivered (pages after one PDFium cannot load are not read)
  cannot_open = 1,         // poppler: missing, damaged or not a PDF (the message may say more)
  locked = 2,              // poppler: encrypted, needs a password
  exception = 3,           // the engine threw; the message is its text. The helper is not used again.
  pdfium_unavailable = 4,  // no candidate library loaded and bound in the helper; the message holds
                           // "file NUL reason NUL" for each, in order
  pdfium_load_failed = 5,  // PDFium did not open the document; the message is its reason
};

inline constexpr std::size_t kHeaderSize = 5;
inline constexpr std::uint32_t kMaxDiagnostic = 2048;
inline constexpr std::uint32_t kMaxEndMessage = 4096;
inline constexpr std::uint32_t kMaxRequest = 8192;

inline void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

inline std::uint32_t get_u32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}

// A whole frame: header and payload.
inline std::string frame(FrameKind kind, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out.push_back(static_cast<char>(kind));
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

}  // namespace tovik::pdf_text_protocol
