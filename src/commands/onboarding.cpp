// The probe works on a settings copy taken under the read lock and holds no lock while providers answer.
#include "commands/onboarding.hpp"

#include <utility>

#include "onboarding/complete.hpp"
#include "onboarding/probe.hpp"
#include "settings/record.hpp"

namespace tovik {
namespace commands::onboarding {

std::expected<void, std::string> read_args(const Json& value, CompleteOnboardingArgs& out) {
  ArgReader reader(value);
  reader.req("chat_provider", out.chat_provider);
  reader.req("embed_provider", out.embed_provider);
  // A name outside the known providers would be saved as active and break every later question.
  for (const auto& [key, name] :
       {std::pair{"chat_provider", &out.chat_provider}, std::pair{"embed_provider", &out.embed_provider}}) {
    if (!reader.ok()) break;
    if (auto unknown = unknown_provider_text(*name)) reader.fail(*unknown + " at `" + key + "`");
  }
  return reader.finish();
}

}  // namespace commands::onboarding

void register_onboarding_commands(CommandRegistry& registry) {
  using commands::onboarding::CompleteOnboardingArgs;
  registry.add("probe_environment", without_args([](CommandContext& ctx) -> Result<Json> {
                 const Settings copy = ctx.state.settings->snapshot();
                 return environment_report_to_json(probe_environment(copy, ctx.services.secrets));
               }));
  registry.add(
      "complete_onboarding",
      with_args<CompleteOnboardingArgs>([](CommandContext& ctx, CompleteOnboardingArgs args) -> Result<Json> {
        if (auto done = complete_onboarding(*ctx.state.settings, ctx.state.config_dir, *ctx.state.telemetry,
                                            args.chat_provider, args.embed_provider);
            !done) {
          return fail(std::move(done).error());
        }
        return Json(nullptr);
      }));
}

}  // namespace tovik
