// The slide chat fake on cpp-httplib.
#include "support/fake_slide_chat.hpp"

#include <condition_variable>
#include <mutex>

#include "support/fake_providers.hpp"
#include "support/loopback_server.hpp"

namespace tovik {

SlidePrompt classify_slide_prompt(const Json& body) {
  // The order of the tests matters: each one guards the access after it, because a const Json must
  // not be indexed by a key it lacks.
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
      body["messages"].empty()) {
    return SlidePrompt::other;
  }
  const Json& first = body["messages"][0];
  if (!first.is_object() || !first.contains("content") || !first["content"].is_string())
    return SlidePrompt::other;
  // Only the start of the first message counts, so the rest of the prompt may vary; its role is
  // not looked at.
  const std::string& system = first["content"].get_ref<const std::string&>();
  if (system.starts_with("You design presentation slide decks")) return SlidePrompt::outline;
  if (system.starts_with("You write the body of a single presentation slide")) return SlidePrompt::slide;
  if (system.starts_with("You suggest visuals for an existing slide deck")) return SlidePrompt::imagery;
  return SlidePrompt::other;
}

struct FakeSlideChatServer::Impl {
  std::unique_ptr<LoopbackServer> http;  // made by the constructor, once the handler can run
  mutable std::mutex mutex;
  // One condition variable serves held replies and waiting tests, each with its own predicate,
  // hence notify_all throughout.
  mutable std::condition_variable changed;
  Script script;                                       // guarded by mutex
  std::vector<std::pair<SlidePrompt, Json>> recorded;  // guarded by mutex
  std::size_t permits = 0;                             // guarded by mutex
  bool release_everything = false;                     // guarded by mutex
  std::size_t release_round = 0;                       // guarded by mutex; counts release_all calls
  std::size_t held = 0;                                // guarded by mutex
  std::size_t slide_in_flight = 0;                     // guarded by mutex
  std::size_t slide_max = 0;                           // guarded by mutex

  // The unused lock parameter makes callers show that they hold the mutex while `recorded` is
  // scanned.
  std::size_t count_locked(const std::unique_lock<std::mutex>&, SlidePrompt prompt) const {
    std::size_t n = 0;
    for (const auto& [p, body] : recorded) n += p == prompt ? 1 : 0;
    return n;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, a malformed body becomes a discarded value; it is classified as
    // `other` and still recorded.
    Json body = Json::parse(req.body, nullptr, false);
    const SlidePrompt prompt = classify_slide_prompt(body);
    SlideChatAnswer answer;
    {
      std::unique_lock lock(mutex);
      // Counted before the request is appended, which makes the number 0-based: the third slide
      // call gets 2.
      const std::size_t nth = count_locked(lock, prompt);
      recorded.emplace_back(prompt, body);
      if (prompt == SlidePrompt::slide) {
        ++slide_in_flight;
        slide_max = std::max(slide_max, slide_in_flight);
      }
      changed.notify_all();
      // The script is copied and run unlocked, so it may call this server's own methods without
      // deadlock, slow scripts can overlap, and set_script can replace it meanwhile. With no
      // script set, the default answer is an empty 200 reply.
      Script current = script;
      lock.unlock();
      if (current) answer = current(prompt, body, nth);
      lock.lock();
      if (answer.hold) {
        ++held;
        changed.notify_all();
        // Remembering the round keeps a release from being lost. If release_all moves it from 0 to
        // 1 and hold_again clears the flag before this thread wakes, 1 != 0 still lets the reply
        // go.
        const std::size_t round = release_round;
        changed.wait(lock, [&] { return release_everything || round != release_round || permits > 0; });
        // A permit is spent only when nothing else freed this reply. The wait then ended because
        // permits > 0, and the mutex is still held, so the count cannot drop below zero.
        if (!release_everything && round == release_round) --permits;
        --held;
      }
      if (prompt == SlidePrompt::slide) --slide_in_flight;
      changed.notify_all();
    }
    res.status = answer.status;
    if (answer.status != 200) {
      res.set_content(R"({"error":{"message":"scripted failure"}})", "application/json");
      return;
    }
    // Three pieces, so the client joins a streamed reply.
    std::vector<std::string> pieces;
    // Sizes are in bytes and the last piece takes the remainder: 10 bytes split into 3, 3 and 4.
    // Under 3 bytes, the first two pieces are empty.
    const std::size_t third = answer.text.size() / 3;
    pieces.push_back(answer.text.substr(0, third));
    pieces.push_back(answer.text.substr(third, third));
    pieces.push_back(answer.text.substr(2 * third));
    // The events are joined into one response body, so the client sees several deltas but no
    // pauses between them.
    res.set_content(fake::joined(fake::openai_chat_events(pieces)), "text/event-stream");
  }
};

FakeSlideChatServer::FakeSlideChatServer() : impl_(std::make_unique<Impl>()) {
  impl_->http = std::make_unique<LoopbackServer>([this](httplib::Server& server) {
    // Any POST path is accepted, so the path a client appends to base_url() is not checked here.
    server.Post(".*",
                [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
  });
}

FakeSlideChatServer::~FakeSlideChatServer() {
  // Held handlers are let go before the server stops, so none is left waiting on a condition that
  // nobody would signal again.
  release_all();
  impl_->http->stop();
}

std::string FakeSlideChatServer::base_url() const {
  return impl_->http->url() + "/v1";
}

void FakeSlideChatServer::set_script(Script script) {
  std::lock_guard lock(impl_->mutex);
  impl_->script = std::move(script);
}

void FakeSlideChatServer::release(std::size_t n) {
  std::lock_guard lock(impl_->mutex);
  // Permits are kept until used: release(2) with nothing held lets the next two held replies pass
  // at once.
  impl_->permits += n;
  impl_->changed.notify_all();
}

void FakeSlideChatServer::release_all() {
  std::lock_guard lock(impl_->mutex);
  impl_->release_everything = true;
  ++impl_->release_round;
  impl_->changed.notify_all();
}

void FakeSlideChatServer::hold_again() {
  std::lock_guard lock(impl_->mutex);
  // Only the flag is cleared; unused permits remain and still let later replies through.
  impl_->release_everything = false;
}

void FakeSlideChatServer::wait_for_held(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  // Counts the replies held at this moment, not over time, and waits without a time limit.
  impl_->changed.wait(lock, [&] { return impl_->held >= n; });
}

void FakeSlideChatServer::wait_for_calls(SlidePrompt prompt, std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  // Requests are recorded before the script runs, so this returns on arrival, possibly before any
  // answer is sent.
  impl_->changed.wait(lock, [&] { return impl_->count_locked(lock, prompt) >= n; });
}

std::size_t FakeSlideChatServer::calls(SlidePrompt prompt) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->count_locked(lock, prompt);
}

std::size_t FakeSlideChatServer::max_concurrent_slide_calls() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->slide_max;
}

std::vector<std::pair<SlidePrompt, Json>> FakeSlideChatServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

}  // namespace tovik
