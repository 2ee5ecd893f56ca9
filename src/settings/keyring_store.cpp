// API keys in the secret store: entry names and length limits, UTF-8 checks, and wiping of every
// buffer that held a key.
#include "settings/keyring_store.hpp"

#include <string>

#include "core/log.hpp"
#include "core/secure_wipe.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

// Each operation first turns the provider name into a checked entry through keyring_entry, then
// calls the SecretStore with the service name and the entry's user; the longer target name is
// passed on writes alone. Reads all go through get_api_key, which tells a store error, an absent
// key and a present key apart, and the two functions after it narrow that result for their
// callers.
constexpr std::string_view kLogTarget = "tovik_lib::settings::keyring_store";
constexpr std::size_t kMaxUserBytes = 513;
constexpr std::size_t kMaxTargetBytes = 32767;
constexpr std::size_t kMaxKeyUtf16Bytes = 2560;

AppError too_long(std::string_view attribute, std::size_t limit) {
  return AppError::keyring("Attribute '" + std::string(attribute) + "' is longer than platform limit of " +
                           std::to_string(limit) + " chars");
}

// Length of the text's UTF-16 form in code units.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = next_scalar(text, pos);
    // Scalars from 0x10000 up take a surrogate pair: "a" counts 1 and U+1F600 counts 2. A sequence
    // that does not decode counts 1. The loop relies on next_scalar moving `pos` forward.
    units += (c && *c >= 0x10000) ? 2 : 1;
  }
  return units;
}

}  // namespace

Result<KeyringEntry> keyring_entry(std::string_view provider) {
  if (provider.size() > kMaxUserBytes) return fail(too_long("user", kMaxUserBytes));
  // The store's attributes are C strings: a NUL would silently name another provider's entry.
  if (provider.find('\0') != std::string_view::npos) {
    return fail(AppError::keyring("Attribute user is invalid: contains a NUL character"));
  }
  if (!is_valid_utf8(provider)) return fail(AppError::keyring("Attribute user is invalid: not valid UTF-8"));
  KeyringEntry entry{std::string(provider), std::string(provider) + "." + std::string(kKeyringService)};
  if (entry.target.empty() || entry.target.size() > kMaxTargetBytes) {
    return fail(too_long("target", kMaxTargetBytes));
  }
  return entry;
}

Result<std::optional<std::string>> get_api_key(SecretStore& store, std::string_view provider) {
  auto entry = keyring_entry(provider);
  if (!entry) return fail(std::move(entry).error());
  auto read = store.read(kKeyringService, entry->user);
  if (!read) return fail(std::move(read).error());
  if (*read && !is_valid_utf8(**read)) {
    // The rejected bytes may still be a real key, so they are wiped before the error returns.
    secure_wipe(**read);
    return fail(AppError::keyring("Data is not UTF-8 encoded"));
  }
  // The key's buffer passes to the caller, who is then responsible for wiping it, as
  // has_api_key_stored does.
  return std::move(*read);
}

Result<std::string> read_api_key(SecretStore& store, std::string_view provider) {
  auto key = get_api_key(store, provider);
  if (!key) return fail(std::move(key).error());
  if (!*key) return fail(AppError::missing_api_key(std::string(provider)));
  return std::move(**key);
}

bool has_api_key_stored(SecretStore& store, std::string_view provider) {
  auto key = get_api_key(store, provider);
  // A store error and an invalid provider name also answer false, so false does not prove that no
  // key exists.
  if (!key || !*key) return false;
  secure_wipe(**key);
  return true;
}

Status store_api_key(SecretStore& store, std::string_view provider, std::string_view key) {
  auto entry = keyring_entry(provider);
  if (!entry) return fail(std::move(entry).error());
  // Two bytes per code unit: 1280 ASCII characters make 2560 bytes and pass, 1281 are refused.
  if (2 * utf16_units(key) > kMaxKeyUtf16Bytes)
    return fail(too_long("password encoded as UTF-16", kMaxKeyUtf16Bytes));
  if (auto written = store.write(kKeyringService, entry->user, entry->target, key); !written) return written;
  // Logs the provider name and leaves the key out.
  log_info(kLogTarget, "api key stored in keyring", {{"provider", entry->user}});
  return {};
}

Status remove_api_key(SecretStore& store, std::string_view provider) {
  auto entry = keyring_entry(provider);
  if (!entry) return fail(std::move(entry).error());
  auto removed = store.remove(kKeyringService, entry->user);
  if (!removed) return fail(std::move(removed).error());
  return {};
}

}  // namespace tovik
