// The episode model server on cpp-httplib, speaking OpenAI-style streamed chat completions.
#include "support/fake_podcast_model.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "support/fake_providers.hpp"
#include "support/loopback_server.hpp"

namespace tovik {
namespace {

// Plays the language model for a podcast made in two stages, an outline and then a dialogue. The
// opening words of a request's first message decide which scripted answer it gets, and a
// successful answer is streamed as chat events, after a delay or hold if asked. Every request body
// is logged under the mutex, and one condition variable both reports arrivals and ends waits.
// Answers must be scripted before the request they are meant for.
constexpr std::string_view kOutlineOpening = "You are a podcast producer.";
constexpr std::string_view kDialogueOpening = "You are scripting a two-host podcast";

// Cuts the reply into a few slices on character boundaries, so each slice is valid UTF-8.
std::vector<std::string> slices_of(const std::string& text) {
  // Counted in bytes, and a slice may run slightly over to finish its last character.
  constexpr std::size_t kSlice = 48;
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    // The cut then moves past UTF-8 continuation bytes. If a three-byte character starts at byte
    // 47, the cut at 48 moves to 50, and the next slice starts on a whole character.
    std::size_t end = std::min(text.size(), start + kSlice);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    out.push_back(text.substr(start, end - start));
    start = end;
  }
  return out;
}

}  // namespace

struct FakePodcastModel::Impl {
  std::unique_ptr<LoopbackServer> http;  // made by the constructor, once the handler can run
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool released = false;                       // guarded by mutex
  std::optional<PodcastModelAnswer> outline;   // guarded by mutex
  std::optional<PodcastModelAnswer> dialogue;  // guarded by mutex
  std::vector<Json> bodies;                    // guarded by mutex

  void handle(const httplib::Request& req, httplib::Response& res) {
    auto body = parse_json_strict(req.body);
    std::optional<PodcastModelAnswer> answer;
    {
      std::lock_guard lock(mutex);
      // A body that does not parse is kept as a JSON string, so it still counts as a request and
      // the test can read it.
      bodies.push_back(body ? *body : Json(req.body));
      std::string system;
      if (body && body->contains("messages") && (*body)["messages"].is_array() &&
          !(*body)["messages"].empty()) {
        system = (*body)["messages"][0].value("content", std::string());
      }
      // An unknown opening, or a known one with nothing scripted yet, leaves the answer empty and
      // gets the 400 below.
      if (system.starts_with(kOutlineOpening)) answer = outline;
      if (system.starts_with(kDialogueOpening)) answer = dialogue;
    }
    // Sent once the body is in the log, so a waiting test wakes to find it there.
    changed.notify_all();
    if (!answer) {
      res.status = 400;
      res.set_content(R"({"error":{"message":"unexpected request"}})", "application/json");
      return;
    }
    // Error answers go out at once as plain JSON; their delay and hold are not applied.
    if (answer->status != 200) {
      res.status = answer->status;
      res.set_content(answer->reply, "application/json");
      return;
    }
    // The answer is copied into the provider, which httplib runs after this function and its
    // locals are gone.
    res.set_chunked_content_provider(
        "text/event-stream", [this, answer = *answer](std::size_t, httplib::DataSink& sink) {
          if (answer.delay.count() > 0) {
            // A timed hold that ends early when the server shuts down.
            std::unique_lock lock(mutex);
            // The condition is checked on each wake, so the arrival of another request does not
            // cut the delay short.
            changed.wait_for(lock, answer.delay, [&] { return released; });
          }
          if (answer.hold) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
          }
          // Each slice travels in the stream as chat events, so the client has to join the pieces
          // to recover the reply.
          for (const std::string& event : fake::openai_chat_events(slices_of(answer.reply))) {
            if (!sink.write(event.data(), event.size())) return false;
          }
          sink.done();
          return true;
        });
  }
};

FakePodcastModel::FakePodcastModel() : impl_(std::make_unique<Impl>()) {
  impl_->http = std::make_unique<LoopbackServer>([this](httplib::Server& server) {
    server.Post(".*",
                [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
  });
}

FakePodcastModel::~FakePodcastModel() {
  // Ends delays and holds in progress before the stop, so no stream is left waiting.
  release();
  impl_->http->stop();
}

std::string FakePodcastModel::base_url() const {
  return impl_->http->url() + "/v1";
}

void FakePodcastModel::answer_outline(PodcastModelAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  // Stays in force for every later outline request until replaced; requests already matched keep
  // their own copy.
  impl_->outline = std::move(answer);
}

void FakePodcastModel::answer_dialogue(PodcastModelAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->dialogue = std::move(answer);
}

void FakePodcastModel::release() {
  {
    std::lock_guard lock(impl_->mutex);
    // Never cleared, so after one release later answers skip both their delay and their hold.
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

std::vector<Json> FakePodcastModel::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bodies;
}

void FakePodcastModel::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  // Counts requests since construction, including ones answered with an error, and returns at once
  // if enough have come. There is no time limit.
  impl_->changed.wait(lock, [&] { return impl_->bodies.size() >= count; });
}

std::string FakePodcastModel::outline_json(const std::vector<std::pair<std::string, std::string>>& beats) {
  Json list = Json::array();
  // Beats keep their order: one pair "Intro", "hi" becomes
  // {"beats":[{"heading":"Intro","note":"hi"}]}.
  for (const auto& [heading, note] : beats) list.push_back(Json{{"heading", heading}, {"note", note}});
  return to_json_text(Json{{"beats", list}});
}

std::string FakePodcastModel::dialogue_json(const std::string& title, const std::string& description,
                                            const std::vector<std::pair<std::string, std::string>>& turns) {
  Json list = Json::array();
  // Each pair is speaker first, then text, and the turns stay in the order given.
  for (const auto& [speaker, text] : turns) list.push_back(Json{{"speaker", speaker}, {"text", text}});
  return to_json_text(Json{{"title", title}, {"description", description}, {"turns", list}});
}

}  // namespace tovik
