// The JSON form of ChatMessage.
#include "llm/provider.hpp"

namespace tovik {

Json chat_message_to_json(const ChatMessage& message) {
  Json out = Json::object();
  out["role"] = message.role;
  out["content"] = message.content;
  return out;
}

std::expected<ChatMessage, std::string> chat_message_from_json(const Json& value) {
  // Must come first, since the member lookups below need an object; an array or a bare string is
  // turned away here by its type name.
  if (!value.is_object())
    return std::unexpected("invalid type: " + std::string(json_type_name(value)) +
                           ", expected a chat message");
  ChatMessage message;
  // Checked in this order and stopped at the first problem, so {} reports only the missing `role`.
  // Other members are ignored, and the role's value is not compared with the known roles.
  for (const char* key : {"role", "content"}) {
    const auto it = value.find(key);
    if (it == value.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!it->is_string()) {
      return std::unexpected("invalid type: " + std::string(json_type_name(*it)) +
                             ", expected a string at `" + key + "`");
    }
  }
  message.role = value["role"].get<std::string>();
  message.content = value["content"].get<std::string>();
  return message;
}

}  // namespace tovik
