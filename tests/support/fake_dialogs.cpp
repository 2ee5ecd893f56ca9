// FakeDialogs bodies.
#include "support/fake_dialogs.hpp"

namespace tovik {

// Opening, saving and confirming each record the request, take the front reply from their own
// scripted queue and pass it to the callback before returning, so no event loop is involved. With
// the queue empty the callback gets the cancelled answer: no paths, no path or false.
void FakeDialogs::open(const OpenDialogOptions& options, std::function<void(std::vector<std::string>)> done) {
  opened.push_back(options);
  std::vector<std::string> answer;
  if (!open_answers.empty()) {
    answer = std::move(open_answers.front());
    // Popped before the callback runs, so a dialog opened from inside it gets the following reply.
    open_answers.pop_front();
  }
  done(std::move(answer));
}

void FakeDialogs::save(const SaveDialogOptions& options,
                       std::function<void(std::optional<std::string>)> done) {
  saved.push_back(options);
  std::optional<std::string> answer;
  if (!save_answers.empty()) {
    answer = std::move(save_answers.front());
    save_answers.pop_front();
  }
  done(std::move(answer));
}

void FakeDialogs::confirm(std::string_view, std::string_view message, std::function<void(bool)> done) {
  confirmed.emplace_back(message);
  bool answer = false;
  if (!confirm_answers.empty()) {
    answer = confirm_answers.front();
    confirm_answers.pop_front();
  }
  done(answer);
}

void FakeDialogs::message(std::string_view, std::string_view message) {
  messages.emplace_back(message);
}

}  // namespace tovik
