// The collector thread and the provider call of one chat exchange.
#include "llm/chat_exchange.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace tovik {

CollectedStream collect_stream(Receiver<StreamItem> rx) {
  CollectedStream out;
  while (auto item = rx.recv()) {
    switch (item->kind) {
      case StreamItem::Kind::Token:
        out.text += item->text;
        break;
      case StreamItem::Kind::Done:
        break;
      case StreamItem::Kind::Error:
        out.error = std::move(item->text);
        break;
    }
  }
  return out;
}

ChatExchange run_chat_exchange(ChatProvider& provider, std::vector<ChatMessage> messages,
                               CancelTokenPtr cancel) {
  ChatExchange out;
  auto [tx, rx] = make_channel<StreamItem>(kStreamChannelCapacity);
  std::jthread collector([&out, rx = std::move(rx)]() mutable {
    try {
      out.collected = collect_stream(std::move(rx));
    } catch (const std::exception& e) {
      out.collector_failure = e.what();
    } catch (...) {
      out.collector_failure = "unknown failure";
    }
  });
  // The sender is moved into the call and released when it returns (or throws), which closes the
  // channel; the jthread joins the collector on both paths.
  out.streamed = provider.chat_stream(std::move(messages), std::move(cancel), std::move(tx));
  collector.join();
  return out;
}

}  // namespace tovik
