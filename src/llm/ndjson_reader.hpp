// Splits a newline-delimited JSON body into lines, collecting bytes across network chunks and checking
// each line as UTF-8 only once it is complete.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct NdjsonLine {
  std::string text;        // without its line end (LF, or CR LF)
  bool valid_utf8 = true;  // false: `text` holds the raw bytes of a line that is not UTF-8
};

// Not thread-safe; one owner (the call reading the stream).
class NdjsonReader {
 public:
  // Appends bytes and returns every line they complete, in order.
  std::vector<NdjsonLine> feed(std::string_view bytes);
  // At the end of the body: the bytes after the last line feed as one last line, if there are any.
  std::vector<NdjsonLine> finish();

 private:
  std::string pending_;  // bytes of the unfinished line
};

}  // namespace tovik
