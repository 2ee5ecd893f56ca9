// Neither command reads the settings: the endpoints and the public key are part of the build, and the
// program replaced is the running one.
#include "commands/updater.hpp"

#include "updater/update_service.hpp"

namespace tovik {

void register_updater_commands(CommandRegistry& registry) {
  registry.add("check_for_updates", without_args([](CommandContext&) -> Result<Json> {
                 return update_info_to_json(check_for_updates(packaged_updater_config(), app_version()));
               }));
  registry.add("install_update", without_args([](CommandContext&) -> Result<Json> {
                 const InstallTarget running{};
                 if (auto installed = install_update(packaged_updater_config(), app_version(), running);
                     !installed) {
                   return fail(std::move(installed).error());
                 }
                 return Json(nullptr);
               }));
}

}  // namespace tovik
