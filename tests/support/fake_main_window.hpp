// FakeMainWindow: a MainWindow that counts how often it was brought to the front.
#pragma once

#include <atomic>

#include "platform/main_window.hpp"

namespace tovik {

// Thread-safe.
class FakeMainWindow final : public MainWindow {
 public:
  bool present() override {
    ++presented;
    return true;
  }
  std::atomic<int> presented{0};
};

}  // namespace tovik
