// Libraries opened at run time instead of at program start, so that the dynamic loader maps and
// relocates them (libcurl with its TLS stack, libzip, PDFium, the PDF text module) only in the runs that
// need them.
#pragma once

#include <expected>
#include <string>

namespace tovik {

// Opens `file` (a path, or a bare name for the system's search) with RTLD_NOW | RTLD_LOCAL, or the
// loader's reason. The library stays loaded until close_dynamic_library. Thread-safe.
std::expected<void*, std::string> open_dynamic_library(const std::string& file);
void close_dynamic_library(void* handle);

// The address `name` has in the library, or nullptr when it exports no such name.
void* dynamic_library_symbol(void* handle, const char* name);

// Points `slot` at the function `name`; when the library has no such function, `slot` is null and
// `missing` takes the name, unless it already names an earlier one.
template <typename Fn>
bool bind_symbol(void* handle, const char* name, Fn& slot, std::string& missing) {
  slot = reinterpret_cast<Fn>(dynamic_library_symbol(handle, name));
  if (slot == nullptr && missing.empty()) missing = name;
  return slot != nullptr;
}

// One library opened by soname, with its functions bound by name. It is never closed, so a function
// bound from it stays valid for the life of the process. Not thread-safe; one owner at a time. A table
// of bound functions is built once (in a function-local static, which makes the load thread-safe) and
// only read after.
class SharedLibrary {
 public:
  // Opens `soname` with RTLD_NOW | RTLD_LOCAL. `description` names the library in error texts ("the HTTP
  // library"); a failure reads "<description> (<soname>) could not be loaded: <the loader's reason>".
  static std::expected<SharedLibrary, std::string> open(std::string description, std::string soname);

  // Points `slot` at the function `name` exports, or at nothing when it exports no such name (`check`
  // then reports it).
  template <typename Fn>
  void bind(const char* name, Fn& slot) {
    bind_symbol(handle_, name, slot, missing_);
  }

  // Ok when every name bound so far was found; else "<description> (<soname>) does not export <name>"
  // for the first one missing.
  std::expected<void, std::string> check() const;

 private:
  SharedLibrary(std::string description, std::string soname, void* handle);

  std::string description_;
  std::string soname_;
  void* handle_ = nullptr;
  std::string missing_;
};

}  // namespace tovik
