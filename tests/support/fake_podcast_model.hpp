// FakePodcastModel: a loopback OpenAI-style chat server (127.0.0.1, a port chosen by the system) that
// answers the episode outline request and the episode dialogue request, told apart by their system
// prompts, each with a scripted reply streamed as server-sent events: clean, fenced, wrapped in prose,
// broken, or held back until released or for a set time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tovik {

struct PodcastModelAnswer {
  std::string reply;                   // the whole reply text, streamed in a few slices
  bool hold = false;                   // send nothing until release() (or the server goes away)
  std::chrono::milliseconds delay{0};  // pause before the first slice
  int status = 200;                    // another status answers `reply` as a plain error body
};

// Thread-safe: the test scripts and inspects while the server threads answer.
class FakePodcastModel {
 public:
  FakePodcastModel();
  ~FakePodcastModel();
  FakePodcastModel(const FakePodcastModel&) = delete;
  FakePodcastModel& operator=(const FakePodcastModel&) = delete;

  // "http://127.0.0.1:{port}/v1": the base URL of an OpenAI-compatible endpoint.
  std::string base_url() const;
  void answer_outline(PodcastModelAnswer answer);
  void answer_dialogue(PodcastModelAnswer answer);
  // Lets every held reply go on, now and later.
  void release();
  // The request bodies received on the chat route, in arrival order.
  std::vector<Json> requests() const;
  // Blocks until `count` chat requests have arrived (each is recorded before its reply starts).
  void wait_for_requests(std::size_t count) const;

  // Replies of the usual shapes.
  static std::string outline_json(const std::vector<std::pair<std::string, std::string>>& beats);
  static std::string dialogue_json(const std::string& title, const std::string& description,
                                   const std::vector<std::pair<std::string, std::string>>& turns);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
