// The slides commands that start or stop background model work: slides_generate (a whole deck),
// slides_regenerate_slide (one slide of a stored deck) and slides_cancel.
#pragma once

#include "commands/registry.hpp"
#include "commands/slides.hpp"
#include "core/json.hpp"

namespace tovik {
namespace commands::slides_generate {

// {request_id, deck_id}. The focus (2,000 characters) and audience (120) are checked before anything
// is registered; then the token is registered, the workspace and chat provider resolved (on failure
// the token is removed again and no event is sent) and the job started.
Result<Json> slides_generate(CommandContext& ctx, const commands::slides::GenerateArgs& args);
// {request_id}; the same order as slides_generate.
Result<Json> slides_regenerate_slide(CommandContext& ctx, const commands::slides::RegenerateSlideArgs& args);
// Removes and cancels the request's token; an unknown id changes nothing. Returns null.
Json slides_cancel(CommandContext& ctx, const commands::slides::CancelArgs& args);

}  // namespace commands::slides_generate

// Adds slides_generate, slides_regenerate_slide and slides_cancel.
void register_slides_generation_commands(CommandRegistry& registry);

}  // namespace tovik
