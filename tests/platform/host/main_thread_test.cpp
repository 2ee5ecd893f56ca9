// The debug-build check that GTK and WebKit are called on the main thread only.
#include "platform/host/main_thread.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tovik {
namespace {

TEST(MainThreadTest, ACallOffTheMainThreadStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds check nothing";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  note_main_thread();
  expect_main_thread();  // the main thread itself passes
  EXPECT_DEATH(std::thread([] { expect_main_thread(); }).join(),
               "GTK/WebKit called off the main thread at .*main_thread_test.cpp");
#endif
}

}  // namespace
}  // namespace tovik
