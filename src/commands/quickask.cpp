// Command glue of the quick-ask hotkey: the window and the hotkey slot come from the process's services.
#include "commands/quickask.hpp"

#include "shortcut/quick_ask.hpp"

namespace tovik {

std::expected<void, std::string> read_args(const Json& value, UpdateHotkeyArgs& out) {
  ArgReader reader(value);
  reader.req("hotkey", out.hotkey);
  return reader.finish();
}

void register_quickask_commands(CommandRegistry& registry) {
  registry.add("show_quick_ask", without_args([](CommandContext& ctx) -> Result<Json> {
                 return show_quick_ask(ctx.services.window, ctx.services.events);
               }));
  // The settings are not changed: the configured hotkey returns at the next start.
  registry.add("update_quick_ask_hotkey",
               with_args<UpdateHotkeyArgs>([](CommandContext& ctx, UpdateHotkeyArgs args) -> Result<Json> {
                 if (auto set = ctx.services.hotkey.set_hotkey(args.hotkey); !set) return fail(set.error());
                 return Json();
               }));
}

}  // namespace tovik
