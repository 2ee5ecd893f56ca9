// Reply cleaning: byte-order mark, surrounding white space and a Markdown code fence.
#include "llm/reply_cleaning.hpp"

#include "core/text.hpp"

namespace tovik {

std::string_view clean_llm_json_reply(std::string_view reply) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (reply.starts_with(kBom)) reply.remove_prefix(kBom.size());
  reply = trim_white_space(reply);
  if (reply.starts_with("```json")) {
    reply.remove_prefix(7);
  } else if (reply.starts_with("```")) {
    reply.remove_prefix(3);
  } else {
    return reply;
  }
  reply = trim_white_space(reply);
  while (reply.ends_with("```")) reply.remove_suffix(3);
  return trim_white_space(reply);
}

}  // namespace tovik
