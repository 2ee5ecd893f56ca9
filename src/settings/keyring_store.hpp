// API keys in the platform's secret store: one entry per provider under the service "tovik", the user
// name being the provider name exactly as given. The only code that touches these entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/secret_store.hpp"

namespace tovik {

inline constexpr std::string_view kKeyringService = "tovik";

// What identifies a provider's entry; holds no key.
struct KeyringEntry {
  std::string user;    // the provider name
  std::string target;  // "{provider}.tovik", also the entry's label
};

// Checks the length limits (user at most 513 bytes, target 1 to 32767 bytes); kind keyring when one
// is broken. Makes no call to the store.
Result<KeyringEntry> keyring_entry(std::string_view provider);

// The stored key, or nothing when the provider has none. Errors: kind keyring.
Result<std::optional<std::string>> get_api_key(SecretStore& store, std::string_view provider);
// The stored key; kind missing_api_key (naming the provider) when there is none, keyring otherwise.
Result<std::string> read_api_key(SecretStore& store, std::string_view provider);
// True only when a key is stored and reads; every failure answers false.
bool has_api_key_stored(SecretStore& store, std::string_view provider);
// Creates or overwrites the entry with `key` exactly as given (at most 1280 UTF-16 code units).
// Errors: kind keyring; a failed store leaves the entry as it was.
Status store_api_key(SecretStore& store, std::string_view provider, std::string_view key);
// Removes the entry; an absent entry counts as removed. Errors: kind keyring.
Status remove_api_key(SecretStore& store, std::string_view provider);

}  // namespace tovik
