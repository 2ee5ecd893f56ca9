// The environment probe: which provider kinds answer right now, tried one after another.
#pragma once

#include "onboarding/report.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"

namespace tovik {

// Tries every provider of probe_order in turn with its chat back end's ping, built from `settings`. Never
// fails: each provider's problem goes into its entry. Blocks for the sum of the attempts; holds no lock.
EnvironmentReport probe_environment(const Settings& settings, SecretStore& secrets);

}  // namespace tovik
