// The fixed system prompts of the outline pass and of the dialogue pass.
#pragma once

#include <string_view>

namespace tovik {

// The outline producer's instructions (543 bytes of UTF-8).
std::string_view podcast_outline_system_prompt();
// The two-host script writer's instructions (1,318 bytes of UTF-8).
std::string_view podcast_dialogue_system_prompt();

}  // namespace tovik
