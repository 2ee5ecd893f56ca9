// slides_rewrite_block: workspace, settings copy and chat provider first, then the rewrite service.
#include "commands/slides_model.hpp"

#include <utility>

#include "llm/factory.hpp"
#include "slides/rewrite_block.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::slides_model {

// The reader keeps the first problem and skips the later reads, so the order here decides which
// error is reported. A `block_index` of -1 is refused as an invalid u64.
std::expected<void, std::string> read_args(const Json& value, RewriteBlockArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("deck_id", out.deck_id);
  r.req("slide_id", out.slide_id);
  r.req("block_index", out.block_index);
  r.req("instruction", out.instruction);
  return r.finish();
}

// An unknown workspace or an unusable provider ends the command before any rewrite starts. The
// single settings snapshot supplies both the configuration and the active provider's name, so the
// two can't disagree if settings change meanwhile.
Result<Json> slides_rewrite_block(CommandContext& ctx, const RewriteBlockArgs& args) {
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  const Settings settings = ctx.state.settings->snapshot();
  auto provider = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!provider) return fail(std::move(provider).error());
  // The provider is handed over and must not be used after this call. The block index is passed on
  // without a range check here.
  auto block = rewrite_block(std::move(*provider), workspace->data_dir,
                             BlockRewrite{args.deck_id, args.slide_id, args.block_index, args.instruction});
  if (!block) return fail(std::move(block).error());
  return Json{{"block", block_to_value(*block)}};
}

}  // namespace commands::slides_model

void register_slides_model_commands(CommandRegistry& registry) {
  using commands::slides_model::RewriteBlockArgs;
  registry.add("slides_rewrite_block",
               with_args<RewriteBlockArgs>([](CommandContext& ctx, RewriteBlockArgs args) {
                 return commands::slides_model::slides_rewrite_block(ctx, args);
               }));
}

}  // namespace tovik
