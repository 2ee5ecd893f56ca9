// The update manifest an endpoint answers with: the offered version, its release notes, the address of
// the package and the package's detached Ed25519 signature.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// {"version": text, "notes": text or null (optional), "url": text, "signature": Base64 text}; other
// members are ignored. A value type.
struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // Base64 of the 64-byte detached signature over the package's bytes
};

// Reads and checks a manifest: strict JSON, the required members as text, a readable version, and a
// package address the updater may fetch. The error text names the fault.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view text);

// True for https addresses, and for plain http only to the loopback host (127.0.0.1, [::1], localhost);
// an address carrying user credentials is refused.
bool is_allowed_update_url(std::string_view url);

}  // namespace tovik
