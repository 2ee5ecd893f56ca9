// The fixed system prompts sent to the chat model.
#pragma once

#include <string_view>

namespace tovik {

// The base rules of an answer (602 bytes, line feeds, no final line break).
std::string_view base_system_prompt();
// The research-method guidance (5,501 bytes, 156 lines each ended by CR LF).
std::string_view research_system_prompt();
// The instructions for a chunk preview (434 bytes, line feeds, no final line break).
std::string_view summary_system_prompt();

}  // namespace tovik
