// A stand-in for a library the program opens on first use: it carries the real soname but exports none of
// the functions the program binds, as a broken or foreign copy on the library path would.
extern "C" int tovik_stub_library_marker() {
  return 0;
}
