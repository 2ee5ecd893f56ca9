// Runs a chat_stream call on its own thread the way callers do (a channel of 64 read by another thread)
// and collects what reached the channel.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "llm/provider.hpp"

namespace tovik::testing_llm {

struct ChatRun {
  Status result;
  std::vector<StreamItem> items;
};

// `on_item` sees each item as it arrives and may return false to drop the receiving end at once.
inline ChatRun run_chat(ChatProvider& provider, std::vector<ChatMessage> messages,
                        CancelTokenPtr cancel = CancelToken::make(),
                        const std::function<bool(const StreamItem&)>& on_item = {}) {
  auto [tx, rx] = make_channel<StreamItem>(kStreamChannelCapacity);
  ChatRun run;
  std::thread worker([&, tx = std::move(tx)]() mutable {
    run.result = provider.chat_stream(std::move(messages), cancel, std::move(tx));
  });
  {
    Receiver<StreamItem> receiver = std::move(rx);
    while (auto item = receiver.recv()) {
      run.items.push_back(*item);
      if (on_item && !on_item(*item)) break;
    }
  }
  worker.join();
  return run;
}

inline std::vector<StreamItem> tokens_then_done(const std::vector<std::string>& tokens) {
  std::vector<StreamItem> out;
  for (const std::string& t : tokens) out.push_back(StreamItem::token(t));
  out.push_back(StreamItem::done());
  return out;
}

inline std::vector<ChatMessage> user_says(std::string text) {
  return {ChatMessage{"user", std::move(text)}};
}

}  // namespace tovik::testing_llm
