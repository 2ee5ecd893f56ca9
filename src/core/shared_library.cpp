// SharedLibrary on dlopen and dlsym.
#include "core/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace tovik {

SharedLibrary::SharedLibrary(std::string description, std::string soname, void* handle)
    : description_(std::move(description)), soname_(std::move(soname)), handle_(handle) {}

std::expected<SharedLibrary, std::string> SharedLibrary::open(std::string description, std::string soname) {
  ::dlerror();
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(description + " (" + soname +
                           ") could not be loaded: " + (reason ? reason : "unknown dynamic loader error"));
  }
  return SharedLibrary(std::move(description), std::move(soname), handle);
}

void* SharedLibrary::find(const char* name) {
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr && missing_.empty()) missing_ = name;
  return symbol;
}

std::expected<void, std::string> SharedLibrary::check() const {
  if (missing_.empty()) return {};
  return std::unexpected(description_ + " (" + soname_ + ") does not export " + missing_);
}

}  // namespace tovik
