// FakeSlideChatServer: a loopback OpenAI-style chat server for the slide passes. It tells the outline,
// slide and imagery prompts apart by their system message, answers each call from a script, can hold
// replies until the test lets them go, and counts how many slide calls run at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace tovik {

enum class SlidePrompt { outline, slide, imagery, other };

// Which pass a chat request body belongs to, by the start of its first (system) message.
SlidePrompt classify_slide_prompt(const Json& body);

struct SlideChatAnswer {
  int status = 200;   // anything but 200 answers with an error body instead of a stream
  std::string text;   // the reply, streamed as SSE in a few pieces
  bool hold = false;  // wait for a permit (release) before answering
};

// Thread-safe: the test scripts and inspects while the server threads answer.
class FakeSlideChatServer {
 public:
  // (prompt, request body, 0-based number of this call among calls of the same prompt) -> answer.
  using Script = std::function<SlideChatAnswer(SlidePrompt, const Json&, std::size_t)>;

  FakeSlideChatServer();
  ~FakeSlideChatServer();
  FakeSlideChatServer(const FakeSlideChatServer&) = delete;
  FakeSlideChatServer& operator=(const FakeSlideChatServer&) = delete;

  // "http://127.0.0.1:{port}/v1", the base URL of an openai_compat provider.
  std::string base_url() const;
  void set_script(Script script);

  // Lets `n` held replies go; release_all lets every held reply go, and every later one until
  // hold_again() is called.
  void release(std::size_t n);
  void release_all();
  void hold_again();
  // Blocks until at least `n` replies are held at the same time / `n` calls of `prompt` have arrived.
  void wait_for_held(std::size_t n) const;
  void wait_for_calls(SlidePrompt prompt, std::size_t n) const;

  std::size_t calls(SlidePrompt prompt) const;
  // The most slide calls that were being answered at one moment.
  std::size_t max_concurrent_slide_calls() const;
  // Every request body in arrival order, with its prompt.
  std::vector<std::pair<SlidePrompt, Json>> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik
