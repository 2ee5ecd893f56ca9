// veldaquist-host: the program without a window. It runs the same setup and serves the same commands,
// reading request lines on standard input and writing reply and event lines on standard output.
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "injected_dialogs.hpp"
#include "platform/hotkey.hpp"
#include "platform/linux/folder_watch_inotify.hpp"
#include "platform/linux/opener.hpp"
#include "platform/linux/secret_store_libsecret.hpp"
#include "platform/web/bridge.hpp"
#include "protocol.hpp"
#include "serve.hpp"
#include "shortcut/quick_ask.hpp"

namespace tovik {
namespace {

struct HostOptions {
  std::optional<std::string> serve;      // "127.0.0.1:PORT"
  std::deque<std::string> save_answers;  // what the save dialogs answer, in order
};

std::optional<HostOptions> parse_options(int argc, char** argv) {
  HostOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--serve" && i + 1 < argc) {
      options.serve = argv[++i];
    } else if (arg == "--save-answer" && i + 1 < argc) {
      options.save_answers.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "veldaquist-host: unknown or incomplete argument: %s\n", argv[i]);
      return std::nullopt;
    }
  }
  return options;
}

int host_main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs("usage: veldaquist-host [--serve 127.0.0.1:PORT] [--save-answer PATH]...\n", stderr);
    return 2;
  }

  // Standard output carries the protocol alone: keep a handle on it for the writer and send everything
  // else that writes to it (log lines included) to standard error.
  const int protocol_fd = ::dup(STDOUT_FILENO);
  if (protocol_fd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::perror("veldaquist-host: cannot set up standard output");
    return 1;
  }

  install_logging();
  log_info("tovik_lib", "Veldaquist starting");

  LineWriter writer(protocol_fd);
  LineEventSink events(writer);
  InjectedDialogs dialogs(std::move(options->save_answers));
  std::unique_ptr<ServeHost> serve;
  if (options->serve) {
    auto started = ServeHost::start(*options->serve, events, &dialogs);
    if (!started) {
      std::fprintf(stderr, "veldaquist-host: %s\n", started.error().c_str());
      return 2;
    }
    serve = std::move(*started);
    // The address to open comes first on standard output, before any reply or event line: only whoever
    // reads this process's output learns its one-time token.
    writer.write_line(serve->issue_open_url());
    std::fprintf(stderr,
                 "veldaquist-host: serving http://127.0.0.1:%d/ (open the address on the first line of "
                 "standard output; it lets one browser in)\n",
                 serve->port());
  }
  LinuxSecretStore secrets;
  NoKeyGrabber no_keys;
  QuickAskHotkey hotkey(no_keys);
  LinuxOpener opener;
  LinuxFolderWatchFactory folder_watch;
  auto runtime = AppRuntime::start(
      PlatformParts{serve ? static_cast<EventSink&>(*serve) : events, secrets, hotkey, opener, folder_watch});
  if (!runtime) return report_setup_failure(runtime.error());
  if (serve) {
    Dispatcher& dispatcher = (*runtime)->dispatcher();
    serve->set_dispatch([&dispatcher](std::string name, Json payload, BridgeReply reply) {
      dispatch_or_reject(dispatcher, std::move(name), std::move(payload), std::move(reply));
    });
  }

  LineReader lines(STDIN_FILENO);
  while (auto next = lines.next()) {
    const std::string_view line = *next;
    if (trim_white_space(line).empty()) continue;
    HostRequest request = parse_request_line(line);
    if (request.error) {
      writer.write_json(reply_line(request.id, false, Json(*request.error)));
      continue;
    }
    Json id = request.id;
    if (request.cmd == "plugin:dialog|save") {
      // The one host facility offered here: an export needs a path the save dialog granted.
      answer_save_dialog(dialogs, request.payload, [&writer, id](bool ok, Json value) {
        writer.write_json(reply_line(id, ok, std::move(value)));
      });
      continue;
    }
    dispatch_or_reject((*runtime)->dispatcher(), std::move(request.cmd), std::move(request.payload),
                       [&writer, id = std::move(id)](bool ok, Json value) {
                         writer.write_json(reply_line(id, ok, std::move(value)));
                       });
  }
  if (serve) serve->stop();
  // End of input: every call in flight and every background job finishes and is heard before exit.
  (*runtime)->wait_idle();
  runtime->reset();
  ::close(protocol_fd);
  return 0;
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  return tovik::host_main(argc, argv);
}
