// One whole chat exchange for callers that want the reply as one text: the provider streams into a
// channel while a collector thread drains it, so a long reply never blocks the provider.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "llm/provider.hpp"

namespace tovik {

// The Token texts joined in arrival order, and the text of the last Error item, if any.
struct CollectedStream {
  std::string text;
  std::optional<std::string> error;
};

// Reads `rx` until every sender is gone and the queue is drained. Done items are ignored.
CollectedStream collect_stream(Receiver<StreamItem> rx);

// What one exchange left: chat_stream's own status, what the collector gathered, and the collector's
// failure text when it threw.
struct ChatExchange {
  Status streamed;
  CollectedStream collected;
  std::optional<std::string> collector_failure;
};

// Runs provider.chat_stream over a channel of kStreamChannelCapacity items and joins the collector on
// every path. Callers turn the three outcomes into their own errors. An exception thrown by chat_stream
// passes through (after the collector is joined).
ChatExchange run_chat_exchange(ChatProvider& provider, std::vector<ChatMessage> messages,
                               CancelTokenPtr cancel);

}  // namespace tovik
