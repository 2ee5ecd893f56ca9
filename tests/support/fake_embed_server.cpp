// The computed-vector embeddings server on cpp-httplib.
#include "support/fake_embed_server.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "support/loopback_server.hpp"

#include "core/json.hpp"

namespace tovik {

// Answers each embedding request with vectors computed from its texts, bent by whatever the test
// has scripted. A request is checked, logged and announced, may wait for release, and only then
// picks up the scripted settings and builds its reply. One mutex guards the log and the settings,
// and one condition variable serves both directions: it tells the test that a request came and
// tells a held request to go on. A hold has to be set before the request it names arrives.
struct FakeEmbedServer::Impl {
  std::unique_ptr<LoopbackServer> http;  // made by the constructor, once the handler can run
  std::size_t dimension = 8;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  int count_delta = 0;                        // guarded by mutex
  std::optional<std::size_t> answer_dim;      // guarded by mutex
  std::optional<std::size_t> held;            // guarded by mutex
  std::chrono::milliseconds delay{0};         // guarded by mutex
  bool keep = true;                           // guarded by mutex
  bool released = false;                      // guarded by mutex
  std::vector<FakeEmbedServer::Request> log;  // guarded by mutex

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Parsing without exceptions turns malformed text into a discarded value, which the next check
    // answers with 400. Such a request returns before the log, so it does not count towards
    // request numbers.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("input") || !body["input"].is_array()) {
      res.status = 400;
      res.set_content(R"({"error":"bad request"})", "application/json");
      return;
    }
    Request request;
    if (body.contains("model") && body["model"].is_string()) request.model = body["model"].get<std::string>();
    for (const Json& text : body["input"])
      request.input.push_back(text.is_string() ? text.get<std::string>() : "");
    int delta = 0;
    std::size_t dim = dimension;
    std::chrono::milliseconds wait{0};
    {
      std::unique_lock lock(mutex);
      // With texts not kept, an entry with empty input still goes in, because the log's size is
      // the request counter.
      log.push_back(keep ? request : Request{request.model, {}});
      const std::size_t number = log.size();
      changed.notify_all();
      // Arrival is announced before this wait, so a test can see the held request before releasing
      // it. Waiting gives up the mutex, which lets release() and other requests in.
      if (held && *held == number) changed.wait(lock, [&] { return released; });
      // Read after the hold, so settings changed while the request was held apply to its reply.
      delta = count_delta;
      dim = answer_dim.value_or(dimension);
      wait = delay;
    }
    // Slept without the mutex, so a slow reply does not block the test's calls.
    std::this_thread::sleep_for(wait);
    Json vectors = Json::array();
    // Three texts with a delta of 1 give four vectors, the fourth repeating the first text's; a
    // delta of -1 gives two. A negative count skips the loop and sends an empty array.
    const long count = static_cast<long>(request.input.size()) + delta;
    for (long i = 0; i < count; ++i) {
      const std::size_t source =
          request.input.empty() ? 0 : static_cast<std::size_t>(i) % request.input.size();
      vectors.push_back(vector_for(request.input.empty() ? "" : request.input[source], dim));
    }
    Json reply = Json::object();
    reply["model"] = request.model;
    reply["embeddings"] = std::move(vectors);
    res.set_content(reply.dump(), "application/json");
  }
};

FakeEmbedServer::FakeEmbedServer(std::size_t dimension) : impl_(std::make_unique<Impl>()) {
  // Set before the server exists, because the handler reads it without the mutex.
  impl_->dimension = dimension;
  impl_->http = std::make_unique<LoopbackServer>([this](httplib::Server& server) {
    server.Post("/api/embed",
                [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); });
  });
}

FakeEmbedServer::~FakeEmbedServer() {
  // Release comes first, since a handler still held would otherwise never finish.
  release();
  impl_->http->stop();
}

std::string FakeEmbedServer::url() const {
  return impl_->http->url();
}

std::vector<float> FakeEmbedServer::vector_for(std::string_view text, std::size_t dimension) {
  // FNV-1a over the text, then a splitmix step per component: cheap, stable and spread out.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  std::vector<float> out(dimension);
  for (std::size_t i = 0; i < dimension; ++i) {
    std::uint64_t z = h + 0x9E3779B97F4A7C15ull * (i + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 24 bits, 0 to 16777215, divided by 8388608 and lowered by 1, give values from -1 to
    // just under 1; 8388608 itself gives 0.
    out[i] = static_cast<float>(static_cast<double>(z >> 40) / static_cast<double>(1ull << 23) - 1.0);
  }
  return out;
}

void FakeEmbedServer::set_count_delta(int delta) {
  std::lock_guard lock(impl_->mutex);
  impl_->count_delta = delta;
}

void FakeEmbedServer::set_answer_dimension(std::size_t dimension) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer_dim = dimension;
}

void FakeEmbedServer::set_answer_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(impl_->mutex);
  impl_->delay = delay;
}

void FakeEmbedServer::hold_request(std::size_t n) {
  std::lock_guard lock(impl_->mutex);
  impl_->held = n;
  // Clears an earlier release, which would otherwise let the newly chosen request straight
  // through.
  impl_->released = false;
}

void FakeEmbedServer::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(impl_->mutex);
  impl_->changed.wait(lock, [&] { return impl_->log.size() >= n; });
}

void FakeEmbedServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

void FakeEmbedServer::keep_texts(bool keep) {
  std::lock_guard lock(impl_->mutex);
  impl_->keep = keep;
}

std::vector<FakeEmbedServer::Request> FakeEmbedServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace tovik
