// The two provider interfaces every language model sits behind, the chat message record and the item of
// a streamed reply's channel.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/redact.hpp"

namespace tovik {

// One message of a chat request; role "system", "user" or "assistant".
struct ChatMessage {
  std::string role;
  std::string content;
};

// {"role", "content"}, in that order.
Json chat_message_to_json(const ChatMessage& message);
// Reads {"role": string, "content": string}; the error names the member that is missing or not a string.
std::expected<ChatMessage, std::string> chat_message_from_json(const Json& value);

// The item of a streamed reply's channel: a piece of reply text (Token, never empty), the end marker
// (Done: the reply ended or was cancelled), or an error text (Error: sent only by the Ollama client just
// before it fails on a read error of the reply stream).
struct StreamItem {
  enum class Kind { Token, Done, Error };
  Kind kind = Kind::Done;
  std::string text;

  static StreamItem token(std::string text) { return {Kind::Token, std::move(text)}; }
  static StreamItem done() { return {Kind::Done, {}}; }
  static StreamItem error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const StreamItem&) const = default;
};

// Every streaming caller creates its channel with this capacity.
inline constexpr std::size_t kStreamChannelCapacity = 64;

using StreamSender = Sender<StreamItem>;
using Embedding = std::vector<float>;

// A streaming chat back end. Implementations are immutable once built: thread-safe, and one object may
// serve several calls at once.
class ChatProvider {
 public:
  virtual ~ChatProvider() = default;
  // Sends the reply into `tx` as Token items in reply order, then Done, and returns success. When
  // `cancel` fires while the call waits for reply data, sends Done and returns kind cancelled. Other
  // failures return their error without Done. When the reader is gone, stops and returns success.
  // `tx` is dropped on return, which closes the channel.
  virtual Status chat_stream(std::vector<ChatMessage> messages, CancelTokenPtr cancel, StreamSender tx) = 0;
  // One cheap request proving the endpoint answers and accepts the key.
  virtual Status ping() = 0;
  virtual std::string_view name() const = 0;
  // Adds what this back end sends with every request and must never show (its API key) to `into`, so
  // that the reply text it streams can be kept clean of it: a model, or a gateway before it, may repeat
  // what it was sent. A back end that sends no secret adds nothing.
  virtual void add_request_secrets(SecretRedactor& into) const { (void)into; }
};

// An embedding back end; thread-safe like ChatProvider.
class EmbedProvider {
 public:
  virtual ~EmbedProvider() = default;
  // One vector per text, in the order of the texts; an empty list gives an empty list.
  virtual Result<std::vector<Embedding>> embed(const std::vector<std::string>& texts) = 0;
  // The dimension the provider announces ahead of any call; no provider announces one.
  virtual std::size_t dimension_hint() const { return 0; }
  virtual std::string_view name() const = 0;
};

}  // namespace tovik
