// Provider commands: read the arguments, copy the settings, call the provider service, return JSON.
#include "commands/provider_commands.hpp"

#include "llm/models.hpp"
#include "llm/provider_check.hpp"

namespace tovik {
namespace commands::providers {

// Neither the provider name nor the mode is checked against known values here; any text is passed
// on to test_provider.
std::expected<void, std::string> read_args(const Json& value, TestProviderArgs& out) {
  ArgReader reader(value);
  reader.req("provider", out.provider);
  reader.opt("mode", out.mode);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, ListModelsArgs& out) {
  ArgReader reader(value);
  reader.req("provider", out.provider);
  return reader.finish();
}

}  // namespace commands::providers

void register_provider_commands(CommandRegistry& registry) {
  using commands::providers::ListModelsArgs;
  using commands::providers::TestProviderArgs;

  registry.add("test_provider",
               with_args<TestProviderArgs>([](CommandContext& ctx, TestProviderArgs args) -> Result<Json> {
                 // The snapshot is a copy, so a settings change made while the provider is being
                 // tested does not affect this test.
                 const Settings settings = ctx.state.settings->snapshot();
                 // The test returns a plain result record, not a Result, so what it found is
                 // answered as an ordinary reply and not as a command error. A missing mode
                 // becomes "chat" here.
                 const ProviderTestResult result =
                     test_provider(settings, ctx.services.secrets, args.provider, args.mode.value_or("chat"));
                 return provider_test_result_to_json(result);
               }));

  registry.add("list_ollama_models", without_args([](CommandContext& ctx) -> Result<Json> {
                 // Only the Ollama section of the snapshot is kept. The secrets are not passed,
                 // unlike in the other two commands, since this server needs no key.
                 const OllamaConfig ollama = ctx.state.settings->snapshot().providers.ollama;
                 auto names = list_ollama_models(ollama);
                 if (!names) return fail(names.error());
                 return Json(*names);
               }));

  registry.add("list_provider_models",
               with_args<ListModelsArgs>([](CommandContext& ctx, ListModelsArgs args) -> Result<Json> {
                 const Settings settings = ctx.state.settings->snapshot();
                 auto models = list_provider_models(settings, ctx.services.secrets, args.provider);
                 if (!models) return fail(models.error());
                 // Starting from an array makes an empty model list answer []. A failed listing
                 // has already returned above, so no partial list is sent.
                 Json out = Json::array();
                 for (const ModelInfo& model : *models) out.push_back(model_info_to_json(model));
                 return out;
               }));
}

}  // namespace tovik
