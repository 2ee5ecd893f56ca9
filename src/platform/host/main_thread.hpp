// The one thread GTK, WebKit and JavaScriptCore may be called on. Debug builds stop the program at the
// first call into them made from any other thread, naming the caller; release builds check nothing.
#pragma once

#include <source_location>

namespace tovik {

// Records the calling thread as the main thread; called where the window is made, before any other
// GTK or WebKit call of ours. Later calls from the same thread change nothing.
void note_main_thread();

#ifdef NDEBUG
inline void expect_main_thread(std::source_location = std::source_location::current()) {}
#else
// Aborts with the caller's file and line when called off the main thread (or before it was noted).
void expect_main_thread(std::source_location where = std::source_location::current());
#endif

}  // namespace tovik
