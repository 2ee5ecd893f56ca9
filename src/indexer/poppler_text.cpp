// poppler_extract_text through the PDF text module, which is loaded once, on the first PDF that needs it.
#include "indexer/poppler_text.hpp"

#include <exception>
#include <optional>

#include "core/log.hpp"
#include "indexer/detail/poppler_text_abi.hpp"
#include "indexer/dynamic_library.hpp"

namespace tovik {
namespace {

constexpr std::string_view kTarget = "tovik_lib::indexer::parsers";
// The module's file name, as the build names it (libtovik_poppler_text.so).
constexpr std::string_view kModuleFile = TOVIK_POPPLER_TEXT_MODULE_FILE;

// The module's bound entry, or why there is none.
std::expected<PopplerTextExtractFn, std::string> load_module() {
  auto handle = open_program_module(kModuleFile, program_module_folders());
  if (!handle) return std::unexpected(std::move(handle).error());
  PopplerTextExtractFn extract = nullptr;
  std::string missing;
  if (!bind_symbol(*handle, kPopplerTextEntryName, extract, missing)) {
    close_dynamic_library(*handle);
    return std::unexpected(std::string(kModuleFile) + " does not export " + missing);
  }
  return extract;
}

// Loaded on first use; concurrent first callers wait for the one load. A failure stands for the rest of
// the process, as the module belongs to the program's own files.
const std::expected<PopplerTextExtractFn, std::string>& text_module() {
  static const std::expected<PopplerTextExtractFn, std::string> module = [] {
    auto loaded = load_module();
    if (loaded) {
      log_info(kTarget, "PDF text module loaded");
    } else {
      log_warn(kTarget, "PDF text module could not be loaded; PDFs that PDFium cannot read will fail",
               {{"error", loaded.error()}});
    }
    return loaded;
  }();
  return module;
}

// Gathers what the module delivers. Nothing here may throw into the module: a failure to grow the text is
// kept and reported after the module returns.
struct Collected {
  std::string text;
  std::optional<std::string> failure;  // an exception's text, from the module or from collecting
};

void on_page(void* context, const char* utf8, std::size_t size) {
  auto& collected = *static_cast<Collected*>(context);
  if (collected.failure) return;
  try {
    collected.text.append(utf8, size);
    collected.text += '\f';
  } catch (const std::exception& e) {
    collected.failure = e.what();
  }
}

void on_diagnostic(void*, const char* message) {
  try {
    log_debug(kTarget, "poppler", {{"message", message}});
  } catch (...) {
    // A diagnostic that cannot be logged is dropped; the document's text does not depend on it.
  }
}

void on_exception(void* context, const char* message) {
  auto& collected = *static_cast<Collected*>(context);
  if (collected.failure) return;
  try {
    collected.failure = message;
  } catch (...) {
    collected.failure.emplace();
  }
}

}  // namespace

std::expected<std::string, PdfFallbackFailure> poppler_extract_text(const std::filesystem::path& path) {
  try {
    const auto& module = text_module();
    if (!module)
      return std::unexpected(
          PdfFallbackFailure{false, "the PDF text module could not be loaded: " + module.error()});
    Collected collected;
    const PopplerTextSink sink{&collected, on_page, on_diagnostic, on_exception};
    const int status = (*module)(path.c_str(), &sink);
    if (collected.failure) return std::unexpected(PdfFallbackFailure{true, std::move(*collected.failure)});
    switch (status) {
      case kPopplerTextDone:
        return std::move(collected.text);
      case kPopplerTextCannotOpen:
        return std::unexpected(
            PdfFallbackFailure{false, "cannot open the document (missing, damaged or not a PDF)"});
      case kPopplerTextLocked:
        return std::unexpected(PdfFallbackFailure{false, "the document is encrypted and needs a password"});
      default:
        return std::unexpected(PdfFallbackFailure{true, ""});
    }
  } catch (const std::exception& e) {
    return std::unexpected(PdfFallbackFailure{true, e.what()});
  } catch (...) {
    return std::unexpected(PdfFallbackFailure{true, ""});
  }
}

}  // namespace tovik
