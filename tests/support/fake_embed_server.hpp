// FakeEmbedServer: a loopback Ollama-style embeddings server (POST /api/embed) whose vectors are computed
// from each input text, so the same text always gets the same vector. It can answer with one vector too
// many or too few, vectors of another length, answer slowly, or hold a chosen request until the test
// releases it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// Thread-safe: the test thread scripts and inspects while the server thread answers.
class FakeEmbedServer {
 public:
  struct Request {
    std::string model;
    std::vector<std::string> input;
  };

  explicit FakeEmbedServer(std::size_t dimension = 8);
  ~FakeEmbedServer();
  FakeEmbedServer(const FakeEmbedServer&) = delete;
  FakeEmbedServer& operator=(const FakeEmbedServer&) = delete;

  // "http://127.0.0.1:{port}"
  std::string url() const;

  // The vector every answer carries for `text`: `dimension` values in [-1, 1].
  static std::vector<float> vector_for(std::string_view text, std::size_t dimension);

  // From now on, answer with `delta` vectors more (or fewer) than texts sent.
  void set_count_delta(int delta);
  // From now on, answer with vectors of this length instead of the dimension.
  void set_answer_dimension(std::size_t dimension);
  // From now on, every reply waits this long before it is sent (a slow or distant provider).
  void set_answer_delay(std::chrono::milliseconds delay);
  // Holds the reply to request number `n` (1-based, counted from construction) until release().
  void hold_request(std::size_t n);
  // Blocks until at least `n` requests have arrived.
  void wait_for_requests(std::size_t n) const;
  void release();

  std::vector<Request> requests() const;
  // With false, requests are still counted but their texts are not kept (for long measured runs).
  void keep_texts(bool keep);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
