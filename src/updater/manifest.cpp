// Manifest reading. Only the package's signature is trusted, so the manifest's address is still checked:
// the package is never fetched over plain http from another machine.
#include "updater/manifest.hpp"

#include "core/json.hpp"
#include "core/text.hpp"
#include "updater/version.hpp"

namespace tovik {
namespace {

// Turns an endpoint's answer into an UpdateManifest or a text naming the first fault found.
// parse_update_manifest fetches the required members through required_text, takes the optional
// notes, and only then judges contents, with parse_version for the version and
// is_allowed_update_url for the address. The signature is merely required to be text here; its
// Base64 form and length are not examined.
std::expected<std::string, std::string> required_text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::unexpected(std::string("missing `") + key + "`");
  if (!found->is_string()) {
    return std::unexpected(std::string("`") + key + "` must be a string, not " +
                           std::string(json_type_name(*found)));
  }
  return found->get<std::string>();
}

}  // namespace

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  if (!parsed->is_object()) return std::unexpected("the manifest is not a JSON object");
  UpdateManifest manifest;
  // The order of the pairs decides which fault is reported when several members are missing.
  for (auto [key, out] : {std::pair{"version", &manifest.version}, std::pair{"url", &manifest.url},
                          std::pair{"signature", &manifest.signature}}) {
    auto value = required_text(*parsed, key);
    if (!value) return std::unexpected(value.error());
    *out = std::move(*value);
  }
  if (const auto notes = parsed->find("notes"); notes != parsed->end() && !notes->is_null()) {
    if (!notes->is_string()) {
      return std::unexpected("`notes` must be a string, not " + std::string(json_type_name(*notes)));
    }
    manifest.notes = notes->get<std::string>();
  }
  if (!parse_version(manifest.version))
    return std::unexpected("`version` is not a version: " + manifest.version);
  if (!is_allowed_update_url(manifest.url)) {
    return std::unexpected(std::string("`url` must be an https address"));
  }
  return manifest;
}

bool is_allowed_update_url(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  // The authority ends at the first "/", "?" or "#", so an "@" later on, as in "host/a@b", does
  // not count as credentials.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  std::string_view host = authority;
  // A bracketed IPv6 host contains colons itself, so it is cut after the "]": "[::1]:8080" gives
  // "[::1]". Other hosts end at the first colon, which drops the port.
  if (host.front() == '[') {
    host = host.substr(0, host.find(']') == std::string_view::npos ? host.size() : host.find(']') + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  const std::string lower = ascii_lower(host);
  // The whole host must match, so a longer name that merely begins with "localhost" is refused.
  return lower == "127.0.0.1" || lower == "[::1]" || lower == "localhost";
}

}  // namespace tovik
