// Which thread is the main thread, and the debug-build check that a call into GTK or WebKit runs there.
#include "platform/host/main_thread.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tovik {
namespace {

std::atomic<std::thread::id> g_main_thread{};

}  // namespace

void note_main_thread() {
  std::thread::id none{};
  g_main_thread.compare_exchange_strong(none, std::this_thread::get_id());
}

#ifndef NDEBUG
void expect_main_thread(std::source_location where) {
  if (g_main_thread.load() == std::this_thread::get_id()) return;
  // A GTK or WebKit call off the main thread corrupts their state long before anything shows.
  std::fprintf(stderr, "GTK/WebKit called off the main thread at %s:%u (%s)\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name());
  std::abort();
}
#endif

}  // namespace tovik
