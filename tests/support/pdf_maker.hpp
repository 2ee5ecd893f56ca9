// Small PDFs written by the tests themselves rather than kept as fixtures: pages of plain Helvetica text
// (font /F1), uncompressed, with a correct cross-reference table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik::testing_support {

// The file of `objects` (object n is objects[n - 1]; object 1 is the catalog) after `header`, with
// `padding` newlines before its cross-reference table.
std::string pdf_from_objects(const std::vector<std::string>& objects, std::string_view header = "%PDF-1.4\n",
                             std::size_t padding = 0);

// A PDF whose pages draw `page_contents` (PDF content operators), one page per entry.
std::string pdf_document(const std::vector<std::string>& page_contents);

// Content drawing `runs` text runs of a few words each, all at one spot. poppler's text extraction
// takes time that grows much faster than the number of runs: a few thousand take a fraction of a
// second, 20,000 take tens of seconds, 80,000 many minutes.
std::string runs_at_one_spot(int runs);

// Content of `lines` lines, each holding `line` (which must not contain parentheses or backslashes).
std::string text_lines(int lines, std::string_view line);

}  // namespace tovik::testing_support
