// The PDF writer of the tests.
#include "support/pdf_maker.hpp"

#include <cstdio>

namespace tovik::testing_support {

// Builds PDF files as plain strings: the two content helpers write page operators, pdf_document
// wraps them in numbered objects, and this function joins the objects and records where each one
// starts. Offsets count bytes from the start of the file, header included, so the default
// nine-byte header puts object 1 at 0000000009.
std::string pdf_from_objects(const std::vector<std::string>& objects, std::string_view header,
                             std::size_t padding) {
  std::string out(header);
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  out.append(padding, '\n');
  const std::size_t xref = out.size();
  // The count is one above the number of objects because entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, so the space before the newline is needed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string pdf_document(const std::vector<std::string>& page_contents) {
  std::vector<std::string> objects;
  std::string kids;
  // Objects 1 to 3 are fixed, so page p is object 4 + 2p and its content 5 + 2p: two pages give 4
  // and 6, with contents 5 and 7. The pushes below must keep this order.
  for (std::size_t p = 0; p < page_contents.size(); ++p) kids += std::to_string(4 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(page_contents.size()) +
                    " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t p = 0; p < page_contents.size(); ++p) {
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(5 + 2 * p) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(page_contents[p].size()) + " >>\nstream\n" +
                      page_contents[p] + "\nendstream");
  }
  return pdf_from_objects(objects);
}

std::string runs_at_one_spot(int runs) {
  std::string content = "BT /F1 12 Tf\n";
  // Tm sets an absolute position, so runs pile up at (100, 700) instead of following each other.
  for (int i = 0; i < runs; ++i) content += "1 0 0 1 100 700 Tm (run " + std::to_string(i) + " of many) Tj\n";
  return content + "ET";
}

std::string text_lines(int lines, std::string_view line) {
  std::string content = "BT /F1 9 Tf 40 800 Td 11 TL\n";
  // The ' operator moves down 11 units before drawing, so the first line sits at 789 and the 72nd
  // at 8; later ones fall below the page.
  for (int i = 0; i < lines; ++i) content += "(" + std::string(line) + ") '\n";
  return content + "ET";
}

}  // namespace tovik::testing_support
