/*
 * Runs the update recovery for the given program and turns its outcome into at most one log line,
 * so start-up continues whatever happened.
 */
#include "app/interrupted_update.hpp"

#include "core/fs.hpp"
#include "core/log.hpp"
#include "updater/install_journal.hpp"

namespace tovik {

void recover_interrupted_update_at_start(const std::filesystem::path& program) {
  // Under the default directives this target falls below "tovik_lib=info", so the info lines here
  // are written; "tovik" does not cover it, since "_lib" follows instead of "::".
  constexpr std::string_view kTarget = "tovik_lib::updater";
  auto recovered = recover_interrupted_update(program);
  if (!recovered) {
    log_warn(kTarget, "an update stopped midway could not be undone; the next start tries again",
             {{"error", app_error_fmt(recovered.error())}});
    return;
  }
  switch (*recovered) {
    // An ordinary start stays silent.
    case UpdateRecovery::nothing_to_do:
      return;
    case UpdateRecovery::rolled_back:
      log_warn(kTarget, "an update stopped midway was undone: the program keeps its own folders",
               {{"program", path_to_utf8(program)}});
      return;
    case UpdateRecovery::completed:
      log_info(kTarget, "an update stopped while cleaning up was completed",
               {{"program", path_to_utf8(program)}});
      return;
    case UpdateRecovery::busy:
      log_info(kTarget, "another process is installing an update beside this program",
               {{"program", path_to_utf8(program)}});
      return;
  }
}

}  // namespace tovik
