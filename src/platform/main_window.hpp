// MainWindow: what the back end may do with the window "main" (bring it to the front).
#pragma once

namespace tovik {

// Thread-safe: implementations carry the work over to the thread that owns the window, in order with the
// events sent to the page.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Shows, un-minimises and focuses the window, in that order; each step's failure is ignored.
  // Returns false when there is no window "main".
  virtual bool present() = 0;
};

}  // namespace tovik
