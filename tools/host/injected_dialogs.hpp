// The headless host's dialogs: no one is there to answer, so the answers are given on the command line.
// Each save dialog takes the next --save-answer in order (an empty answer, or none left, is a cancel);
// open dialogs are cancelled and confirmations answer no.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/dialogs.hpp"

namespace tovik {

// Thread-safe.
class InjectedDialogs final : public Dialogs {
 public:
  explicit InjectedDialogs(std::deque<std::string> save_answers) : save_answers_(std::move(save_answers)) {}

  void open(const OpenDialogOptions&, std::function<void(std::vector<std::string>)> done) override {
    done({});
  }
  void save(const SaveDialogOptions&, std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> answer;
    {
      std::lock_guard lock(mutex_);
      if (!save_answers_.empty()) {
        if (!save_answers_.front().empty()) answer = std::move(save_answers_.front());
        save_answers_.pop_front();
      }
    }
    done(std::move(answer));
  }
  void confirm(std::string_view, std::string_view, std::function<void(bool)> done) override { done(false); }
  void message(std::string_view, std::string_view) override {}

 private:
  std::mutex mutex_;
  std::deque<std::string> save_answers_;  // guarded by mutex_
};

}  // namespace tovik
