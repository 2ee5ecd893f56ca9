// The completion step, serialised with update_settings through the shared writer lock so that neither
// writer's change is lost between its copy and its replacement.
#include "onboarding/complete.hpp"

#include <mutex>

#include "settings/file.hpp"

namespace tovik {

Status complete_onboarding(SharedSettings& shared, const std::filesystem::path& config_dir,
                           Telemetry& telemetry, std::string_view chat_provider,
                           std::string_view embed_provider) {
  {
    std::lock_guard writer(shared.writer_lock());
    Settings next = shared.snapshot();
    next.active_chat_provider = std::string(chat_provider);
    next.active_embed_provider = std::string(embed_provider);
    next.onboarded = true;
    if (auto saved = save_settings(next, config_dir); !saved) return saved;
    shared.replace(next);
  }
  telemetry.record_event("onboarded");
  return {};
}

}  // namespace tovik
