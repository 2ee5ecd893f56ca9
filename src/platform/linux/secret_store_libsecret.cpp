// The Secret Service through libsecret: attribute checks, GError mapping to keyring errors, and
// wiping of the copies of a secret this side makes.
#include "platform/linux/secret_store_libsecret.hpp"

#include <libsecret/secret.h>

#include <string>

#include "core/secure_wipe.hpp"
#include "core/text.hpp"

namespace tovik {
namespace {

const SecretSchema* api_key_schema() {
  // DONT_MATCH_NAME: entries are found by their attributes alone, whoever wrote them.
  static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Attributes travel as C strings over D-Bus: a NUL would cut the name short and address another entry.
Status check_attribute(std::string_view name, std::string_view value) {
  if (value.find('\0') != std::string_view::npos) {
    return fail(
        AppError::keyring("Attribute " + std::string(name) + " is invalid: contains a NUL character"));
  }
  if (!is_valid_utf8(value)) {
    return fail(AppError::keyring("Attribute " + std::string(name) + " is invalid: not valid UTF-8"));
  }
  return {};
}

// No bus, no Secret Service on the bus, or a broken connection: the store cannot be reached at all.
// Anything else (a locked collection, a refused prompt) is a failure of the store itself.
AppError from_gerror(GError* error) {
  const std::string message = error && error->message ? error->message : "unknown error";
  const bool unreachable = error && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                                     error->domain == G_SPAWN_ERROR);
  g_clear_error(&error);
  if (!unreachable) return AppError::keyring("Platform secure storage failure: " + message);
  return AppError::keyring(
      "Couldn't access platform secure storage: " + message +
      " (API keys need a Secret Service, such as gnome-keyring, on the desktop session's "
      "D-Bus)");
}

}  // namespace

Result<std::optional<std::string>> LinuxSecretStore::read(std::string_view service,
                                                          std::string_view account) {
  if (auto ok = check_attribute("service", service); !ok) return fail(std::move(ok).error());
  if (auto ok = check_attribute("user", account); !ok) return fail(std::move(ok).error());
  const std::string service_c(service);
  const std::string account_c(account);
  GError* error = nullptr;
  SecretValue* value =
      secret_password_lookup_binary_sync(api_key_schema(), nullptr, &error, "service", service_c.c_str(),
                                         "username", account_c.c_str(), nullptr);
  if (error) {
    if (value) secret_value_unref(value);
    return fail(from_gerror(error));
  }
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> secret(std::in_place, bytes, length);
  // libsecret keeps the value in its non-pageable memory and zeroes it when released.
  secret_value_unref(value);
  return secret;
}

Status LinuxSecretStore::write(std::string_view service, std::string_view account, std::string_view label,
                               std::string_view secret) {
  if (auto ok = check_attribute("service", service); !ok) return ok;
  if (auto ok = check_attribute("user", account); !ok) return ok;
  if (auto ok = check_attribute("label", label); !ok) return ok;
  const std::string service_c(service);
  const std::string account_c(account);
  const std::string label_c(label);
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      api_key_schema(), SECRET_COLLECTION_DEFAULT, label_c.c_str(), value, nullptr, &error, "service",
      service_c.c_str(), "username", account_c.c_str(), nullptr);
  secret_value_unref(value);
  if (error) return fail(from_gerror(error));
  if (!stored) return fail(AppError::keyring("Platform secure storage failure: the item was not stored"));
  return {};
}

Result<bool> LinuxSecretStore::remove(std::string_view service, std::string_view account) {
  if (auto ok = check_attribute("service", service); !ok) return fail(std::move(ok).error());
  if (auto ok = check_attribute("user", account); !ok) return fail(std::move(ok).error());
  const std::string service_c(service);
  const std::string account_c(account);
  GError* error = nullptr;
  const gboolean removed =
      secret_password_clear_sync(api_key_schema(), nullptr, &error, "service", service_c.c_str(), "username",
                                 account_c.c_str(), nullptr);
  if (error) return fail(from_gerror(error));
  return removed != FALSE;
}

}  // namespace tovik
