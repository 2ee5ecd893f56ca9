// GtkDialogs: the Dialogs of the desktop window, as native GTK file choosers and message boxes.
#pragma once

#include "platform/dialogs.hpp"

namespace tovik {

// Main thread only. Dialogs are modal to the application's active window.
class GtkDialogs final : public Dialogs {
 public:
  void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
  void confirm(std::string_view title, std::string_view message, std::function<void(bool)> done) override;
  void message(std::string_view title, std::string_view message) override;
};

}  // namespace tovik
