// Launches the default handler of a URI with g_app_info_launch_default_for_uri: the address is handed to
// the handler as one argument, never through a shell.
#include "platform/linux/opener.hpp"

#include <string>

#include <gio/gio.h>

namespace tovik {
namespace {

Status launch(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error != nullptr ? error->message : "no handler";
  if (error != nullptr) g_error_free(error);
  return fail(AppError::io("open " + uri + ": " + message));
}

}  // namespace

Status LinuxOpener::open_url(std::string_view url) {
  return launch(std::string(url));
}

Status LinuxOpener::open_path(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return launch(text);
}

}  // namespace tovik
