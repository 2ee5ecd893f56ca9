// FakeDialogs: Dialogs answered from scripted replies, recording what the page asked for.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.hpp"

namespace tovik {

// Not thread-safe; one owner (like the real dialogs, used from one thread). Unscripted dialogs cancel.
class FakeDialogs final : public Dialogs {
 public:
  void open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;
  void confirm(std::string_view title, std::string_view message, std::function<void(bool)> done) override;
  void message(std::string_view title, std::string_view message) override;

  std::deque<std::vector<std::string>> open_answers;
  std::deque<std::optional<std::string>> save_answers;
  std::deque<bool> confirm_answers;

  std::vector<OpenDialogOptions> opened;
  std::vector<SaveDialogOptions> saved;
  std::vector<std::string> confirmed;  // messages
  std::vector<std::string> messages;
};

}  // namespace tovik
