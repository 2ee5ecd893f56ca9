// What both hosts answer for a request of the front end's files: status, headers (content type, content
// security policy, nosniff) and body. The window serves it on its custom scheme, the test host over HTTP.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web/asset_table.hpp"

namespace tovik {

struct WebResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::string body;
};

// The policy sent with every document and script. `script_hashes` are added to script-src (they never
// allow an inline script that the build did not produce).
std::string content_security_policy(const std::vector<std::string_view>& script_hashes = {});

// The table path a request path maps to: the query and fragment are dropped, "/" and every path whose
// last segment has no extension (a route of the front end) give "/index.html".
std::string asset_path_for(std::string_view request_path);

// 200 with the file, or 404 for a path the table does not hold.
WebResponse serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace tovik
