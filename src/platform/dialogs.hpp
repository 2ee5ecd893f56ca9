// Dialogs: the native open, save, confirm and message dialogs the page asks for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf", "md"
};

struct OpenDialogOptions {
  std::string title;
  std::string default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<DialogFilter> filters;
};

struct SaveDialogOptions {
  std::string title;
  std::string default_path;  // a file name or a full path suggested to the user
  std::vector<DialogFilter> filters;
};

// Main thread only. Each `done` runs exactly once on the main thread, later or before the call returns.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen paths; empty when the user cancelled.
  virtual void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual void save(const SaveDialogOptions& options,
                    std::function<void(std::optional<std::string>)> done) = 0;
  virtual void confirm(std::string_view title, std::string_view message, std::function<void(bool)> done) = 0;
  // Shows the message and returns without waiting for the user.
  virtual void message(std::string_view title, std::string_view message) = 0;
};

// For processes without a window: every dialog is cancelled at once, confirmations answer no.
class NoDialogs final : public Dialogs {
 public:
  void open(const OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void save(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void confirm(std::string_view, std::string_view, std::function<void(bool)> done) override { done(false); }
  void message(std::string_view, std::string_view) override {}
};

}  // namespace tovik
