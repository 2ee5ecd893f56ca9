// The settings commands. update_settings: copy, merge the patch, read it back strictly, register a
// changed hotkey, save, swap in, then apply the telemetry switch; the two settings writers are
// serialised by the shared writer lock from the copy to the replacement.
#include "commands/settings.hpp"

#include <mutex>

#include "commands/settings_values.hpp"
#include "core/log.hpp"
#include "core/secure_wipe.hpp"
#include "core/text.hpp"
#include "settings/file.hpp"
#include "settings/keyring_store.hpp"
#include "settings/merge.hpp"
#include "settings/record.hpp"

namespace tovik {
namespace commands::settings {

std::expected<void, std::string> read_args(const Json& value, UpdateSettingsArgs& out) {
  ArgReader reader(value);
  reader.req("patch", out.patch);
  // The active providers a patch names must exist; a value of another type is left to the settings
  // reader, and a name already stored is not looked at when the patch leaves it alone.
  if (reader.ok() && out.patch.is_object()) {
    for (const char* key : {"active_chat_provider", "active_embed_provider"}) {
      const auto member = out.patch.find(key);
      if (member == out.patch.end() || !member->is_string()) continue;
      if (auto unknown = unknown_provider_text(member->get_ref<const std::string&>())) {
        reader.fail(*unknown + " at `patch." + key + "`");
        break;
      }
    }
  }
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, SetApiKeyArgs& out) {
  ArgReader reader(value);
  reader.req("provider", out.provider);
  reader.req("key", out.key);
  // Keys are stored only for providers that exist. Removing and asking stay open to any name, so a
  // key stored under another name can still be found and removed.
  if (reader.ok()) {
    if (auto unknown = unknown_provider_text(out.provider)) reader.fail(*unknown + " at `provider`");
  }
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, DeleteApiKeyArgs& out) {
  ArgReader reader(value);
  reader.req("provider", out.provider);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, HasApiKeyArgs& out) {
  ArgReader reader(value);
  reader.req("provider", out.provider);
  return reader.finish();
}

namespace {

constexpr std::string_view kLogTarget = "tovik_lib::commands::settings";

// Every provider that takes a key; the local Ollama server needs none.
constexpr std::string_view kKeyedProviders[] = {"openai",  "anthropic", "openai_compat", "gemini",
                                                "mistral", "cohere",    "deepseek",      "xai",
                                                "groq",    "openrouter"};

Result<Json> get_settings(CommandContext& ctx) {
  const Settings copy = ctx.state.settings->snapshot();
  Json keys_present = Json::object();
  for (std::string_view provider : kKeyedProviders) {
    keys_present[std::string(provider)] = has_api_key_stored(ctx.services.secrets, provider);
  }
  keys_present["ollama"] = true;
  Json out = Json::object();
  out["settings"] = settings_to_wire_value(copy);
  out["keys_present"] = std::move(keys_present);
  return out;
}

Result<Json> update_settings(CommandContext& ctx, UpdateSettingsArgs args) {
  SharedSettings& shared = *ctx.state.settings;
  Settings next;
  {
    std::lock_guard writer(shared.writer_lock());
    const Settings old_settings = shared.snapshot();
    Json value = settings_to_value(old_settings);
    merge_json(value, std::move(args.patch));
    auto read = settings_from_value(std::move(value));
    if (!read) return fail(AppError::config("invalid settings patch: " + read.error()));
    next = std::move(*read);
    // The version says which file layout the settings are in; this program writes only its own, so a
    // patch may not label them as another (a later program would take them for its own layout).
    if (next.version != old_settings.version && next.version != kSettingsVersion) {
      return fail(AppError::config("invalid settings patch: version " + std::to_string(next.version) +
                                   " is not supported (this program writes version " +
                                   std::to_string(kSettingsVersion) + ")"));
    }
    if (auto fault = settings_value_fault(next, old_settings)) {
      return fail(AppError::config("invalid settings patch: " + *fault));
    }
    // A changed hotkey is registered before anything is saved: an accelerator that does not parse, or
    // one another program holds, is refused and the working one stays registered and stored. The
    // registration runs under the writer lock so that the registered accelerator and the stored one
    // never differ; the main thread, which carries it out, never takes this lock.
    const bool hotkey_changed = next.quick_ask_hotkey != old_settings.quick_ask_hotkey;
    if (hotkey_changed) {
      if (auto registered = ctx.services.hotkey.set_hotkey(next.quick_ask_hotkey); !registered) {
        return fail(std::move(registered).error());
      }
    }
    if (auto saved = save_settings(next, ctx.state.config_dir); !saved) {
      if (hotkey_changed) {
        if (auto back = ctx.services.hotkey.set_hotkey(old_settings.quick_ask_hotkey); !back) {
          // The settings are unchanged; only the key grab differs until the next start or update.
          log_warn(kLogTarget, "failed to re-apply quick-ask hotkey",
                   {{"error", app_error_fmt(back.error())}});
        }
      }
      return fail(std::move(saved).error());
    }
    shared.replace(next);
  }
  ctx.state.telemetry->set_enabled(next.telemetry_enabled);
  return settings_to_wire_value(next);
}

Result<Json> set_api_key(CommandContext& ctx, SetApiKeyArgs args) {
  WipeOnExit wipe(args.key);
  if (trim_white_space(args.key).empty()) return fail(AppError::config("api key must not be empty"));
  // A key is one line of printable text; a control character (a NUL, a line break) would cut it short in
  // the credential store or split the request header it travels in.
  for (std::size_t pos = 0; pos < args.key.size();) {
    const auto scalar = next_scalar(args.key, pos);
    if (scalar && is_control(*scalar)) {
      return fail(AppError::config("api key must not contain control characters"));
    }
  }
  if (auto stored = store_api_key(ctx.services.secrets, args.provider, args.key); !stored) {
    return fail(std::move(stored).error());
  }
  return Json(nullptr);
}

Result<Json> delete_api_key(CommandContext& ctx, const DeleteApiKeyArgs& args) {
  if (auto removed = remove_api_key(ctx.services.secrets, args.provider); !removed) {
    return fail(std::move(removed).error());
  }
  return Json(nullptr);
}

}  // namespace
}  // namespace commands::settings

void register_settings_commands(CommandRegistry& registry) {
  namespace cs = commands::settings;
  registry.add("get_settings", without_args([](CommandContext& ctx) { return cs::get_settings(ctx); }));
  registry.add("update_settings",
               with_args<cs::UpdateSettingsArgs>([](CommandContext& ctx, cs::UpdateSettingsArgs args) {
                 return cs::update_settings(ctx, std::move(args));
               }));
  registry.add("set_api_key", with_args<cs::SetApiKeyArgs>([](CommandContext& ctx, cs::SetApiKeyArgs args) {
                 return cs::set_api_key(ctx, std::move(args));
               }));
  registry.add("delete_api_key",
               with_args<cs::DeleteApiKeyArgs>([](CommandContext& ctx, cs::DeleteApiKeyArgs args) {
                 return cs::delete_api_key(ctx, args);
               }));
  registry.add("has_api_key", with_args<cs::HasApiKeyArgs>([](CommandContext& ctx, cs::HasApiKeyArgs args) {
                 return Result<Json>(Json(has_api_key_stored(ctx.services.secrets, args.provider)));
               }));
}

}  // namespace tovik
