// Makes one HTTP request (to a closed loopback port) and parses one DOCX, printing one line for each:
// "ok" or the error as the program shows it. Run by startup_libraries_test, with and without stand-in
// libraries first on the library path. Usage: tovik_lazy_library_probe DOCX_PATH
#include <cstdio>

#include "core/error.hpp"
#include "core/http.hpp"
#include "indexer/parsers.hpp"

namespace {

template <typename T>
void print_outcome(const tovik::Result<T>& result) {
  if (result) {
    std::printf("ok\n");
    return;
  }
  std::printf("%s\n", tovik::app_error_fmt(result.error()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DOCX_PATH\n", argv[0]);
    return 2;
  }
  tovik::HttpRequest request;
  request.url = "http://127.0.0.1:1/";
  print_outcome(tovik::HttpClient(tovik::HttpLimits{}).fetch(request));
  print_outcome(tovik::parse_file(argv[1]));
  return 0;
}
