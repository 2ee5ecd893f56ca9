// The allow-list of link schemes that may leave the program.
#include "platform/opener.hpp"

#include <array>

#include "core/text.hpp"

namespace tovik {

bool is_external_link(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  constexpr std::array<std::string_view, 4> kAllowed{"http", "https", "mailto", "tel"};
  for (std::string_view allowed : kAllowed) {
    if (scheme != allowed) continue;
    // http(s) must name a host; mailto and tel need something after the colon.
    const std::string_view rest = url.substr(colon + 1);
    if (scheme.starts_with("http")) return rest.starts_with("//") && rest.size() > 2;
    return !rest.empty();
  }
  return false;
}

}  // namespace tovik
