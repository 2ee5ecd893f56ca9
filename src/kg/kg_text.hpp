// Text rules of the knowledge graph: the collapsed one-line previews of passages shown beside both
// graphs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

// Every run of White_Space becomes one space, with none at either end; when more than `limit` characters
// (scalar values) remain, the first `limit` followed by "…".
std::string collapsed_preview(std::string_view text, std::size_t limit);

}  // namespace tovik
