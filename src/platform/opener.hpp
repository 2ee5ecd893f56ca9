// Opener: hands an address or a file to the desktop's default handler (browser, mail program, viewer).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

namespace tovik {

// Thread-safe. Nothing goes through a shell: the address is passed to the handler as one argument.
class Opener {
 public:
  virtual ~Opener() = default;
  // Opens an absolute URI with its scheme's default handler. Callers decide which schemes are allowed
  // (see is_external_link). Errors are AppError kind io.
  virtual Status open_url(std::string_view url) = 0;
  // Opens a local file with the default application for its type. Errors are AppError kind io.
  virtual Status open_path(const std::filesystem::path& path) = 0;
};

// True for the addresses the program hands to the system: http, https, mailto and tel (scheme matched
// without regard to case). Everything else (file, javascript, data, custom schemes) is refused.
bool is_external_link(std::string_view url);

}  // namespace tovik
