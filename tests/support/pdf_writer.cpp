// A PDF with a cross-reference table written by hand: catalog, page tree, one font, then a page and its
// content stream per text page, and optionally a page whose picture takes up the requested size.
#include "support/pdf_writer.hpp"

#include "support/pdf_maker.hpp"

#include <algorithm>
#include <cstdint>

namespace tovik {
namespace {

constexpr std::size_t kPictureWidth = 1024;

std::string escape_text(const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

std::string stream_object(const std::string& dictionary_extra, const std::string& data) {
  return "<< " + dictionary_extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// Pixels no compressor shrinks, the same on every run.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t state = 0x9e3779b9u;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// `picture` < 0: no picture page. `padding`: blank lines before the cross-reference table.
std::string assemble(const std::vector<std::vector<std::string>>& pages, long long picture,
                     std::size_t padding) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (const auto& lines : pages) {
    const std::size_t page_number = objects.size() + 1;
    std::string ops = "BT\n/F1 22 Tf\n72 720 Td\n(" + escape_text(lines.empty() ? "" : lines[0]) + ") Tj\n";
    ops += "/F1 12 Tf\n0 -34 Td\n";
    for (std::size_t i = 1; i < lines.size(); ++i) ops += "(" + escape_text(lines[i]) + ") Tj\n0 -18 Td\n";
    ops += "ET";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents " +
        std::to_string(page_number + 1) + " 0 R >>");
    objects.push_back(stream_object("", ops));
    kids += std::to_string(page_number) + " 0 R ";
  }
  if (picture >= 0) {
    const std::size_t page_number = objects.size() + 1;
    const auto bytes = static_cast<std::size_t>(picture);
    const std::size_t width = std::clamp<std::size_t>(bytes, 1, kPictureWidth);
    const std::size_t height = std::max<std::size_t>(1, bytes / width);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                      std::to_string(page_number + 2) + " 0 R >> >> /Contents " +
                      std::to_string(page_number + 1) + " 0 R >>");
    objects.push_back(stream_object("", "q 540 0 0 700 36 46 cm /Im1 Do Q"));
    objects.push_back(stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                                        " /Height " + std::to_string(height) +
                                        " /ColorSpace /DeviceGray /BitsPerComponent 8 ",
                                    noise(bytes)));
    kids += std::to_string(page_number) + " 0 R ";
  }
  const std::size_t page_count = pages.size() + (picture >= 0 ? 1 : 0);
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_count) + " >>";

  return testing_support::pdf_from_objects(objects, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", padding);
}

}  // namespace

std::string make_text_pdf(const std::vector<std::vector<std::string>>& pages, std::size_t total_size) {
  const std::string text_only = assemble(pages, -1, 0);
  const std::size_t with_empty_picture = assemble(pages, 0, 0).size();
  if (total_size <= with_empty_picture) return text_only;
  // The picture's size is the coarse knob and the blank lines the fine one: the digits of lengths and
  // offsets move the total by a few bytes, so a few rounds settle on the exact size.
  long long picture = static_cast<long long>(total_size - with_empty_picture);
  std::size_t padding = 0;
  std::string out = assemble(pages, picture, padding);
  for (int round = 0; round < 16 && out.size() != total_size; ++round) {
    if (out.size() < total_size) {
      padding += total_size - out.size();
    } else {
      picture -= static_cast<long long>(out.size() - total_size);
    }
    out = assemble(pages, std::max(0LL, picture), padding);
  }
  return out;
}

}  // namespace tovik
