// Opening libraries at run time: dlopen and dlsym, and SharedLibrary on them.
#include "core/shared_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace tovik {

std::expected<void*, std::string> open_dynamic_library(const std::string& file) {
  // dlerror's text is per thread; clear what an earlier call on this thread left.
  ::dlerror();
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    return std::unexpected(reason ? reason : "unknown dynamic loader error");
  }
  return handle;
}

void close_dynamic_library(void* handle) {
  ::dlclose(handle);
}

void* dynamic_library_symbol(void* handle, const char* name) {
  return ::dlsym(handle, name);
}

SharedLibrary::SharedLibrary(std::string description, std::string soname, void* handle)
    : description_(std::move(description)), soname_(std::move(soname)), handle_(handle) {}

std::expected<SharedLibrary, std::string> SharedLibrary::open(std::string description, std::string soname) {
  auto handle = open_dynamic_library(soname);
  if (!handle)
    return std::unexpected(description + " (" + soname + ") could not be loaded: " + handle.error());
  return SharedLibrary(std::move(description), std::move(soname), *handle);
}

std::expected<void, std::string> SharedLibrary::check() const {
  if (missing_.empty()) return {};
  return std::unexpected(description_ + " (" + soname_ + ") does not export " + missing_);
}

}  // namespace tovik
