// The response rules shared by the window's scheme handler and the loopback test server.
#include "platform/web/web_response.hpp"

namespace tovik {

std::string content_security_policy(const std::vector<std::string_view>& script_hashes) {
  // No "ipc:" or loopback source: the bridge is a message handler in the window and same-origin in the
  // test server. object-src, base-uri and form-action close the usual ways around script-src.
  std::string script_src = "script-src 'self'";
  for (std::string_view hash : script_hashes) {
    script_src += ' ';
    script_src += hash;
  }
  return "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; " + script_src +
         "; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'";
}

std::string asset_path_for(std::string_view request_path) {
  const auto cut = request_path.find_first_of("?#");
  std::string_view path = request_path.substr(0, cut);
  if (path.empty() || path.back() == '/') return "/index.html";
  const auto slash = path.rfind('/');
  const std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (last.find('.') == std::string_view::npos) return "/index.html";
  std::string out(path);
  if (out.front() != '/') out.insert(out.begin(), '/');
  return out;
}

WebResponse serve_asset(const AssetTable& table, std::string_view request_path) {
  const std::string path = asset_path_for(request_path);
  WebResponse response;
  auto bytes = table.lookup(path);
  if (!bytes) {
    response.status = 404;
    response.content_type = "text/plain; charset=utf-8";
    response.body = "not found\n";
  } else {
    response.content_type = std::string(content_type_for(path));
    response.body = std::move(*bytes);
  }
  const bool document = response.content_type.starts_with("text/html");
  response.headers = {
      {"Content-Type", response.content_type},
      {"Content-Security-Policy",
       content_security_policy(document ? table.script_hashes() : std::vector<std::string_view>{})},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
  return response;
}

}  // namespace tovik
