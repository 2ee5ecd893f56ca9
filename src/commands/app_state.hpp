// AppState: the one shared state object built by setup and handed to every command, and AppServices:
// the platform services the wiring picked for this process (window or headless host, real or fake).
// Declared here, beside the commands that receive them, so that the layers below the application need
// nothing from it; src/app and tools/host fill them in.
#pragma once

#include <filesystem>
#include <memory>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "core/task_group.hpp"
#include "indexer/pdf_helpers.hpp"
#include "platform/event_sink.hpp"
#include "platform/folder_watch.hpp"
#include "platform/hotkey.hpp"
#include "platform/main_window.hpp"
#include "platform/opener.hpp"
#include "platform/secret_store.hpp"
#include "rag/vector_cache.hpp"
#include "settings/shared_settings.hpp"
#include "telemetry/telemetry.hpp"
#include "workspace/registry.hpp"

namespace tovik {

class FolderWatcher;  // defined by the watcher module

// Built once by setup; fields are never reassigned. Shared fields carry their own locks.
struct AppState {
  std::filesystem::path config_dir;
  std::shared_ptr<SharedSettings> settings;
  std::shared_ptr<WorkspaceManager> workspaces;
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> job_tokens =
      std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> request_tokens =
      std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  std::shared_ptr<ConcurrentMap<std::shared_ptr<FolderWatcher>>> watchers =
      std::make_shared<ConcurrentMap<std::shared_ptr<FolderWatcher>>>();
  std::shared_ptr<Telemetry> telemetry;
  // The one vector cache and the one set of PDF text helpers of the process (each AppState its own).
  std::shared_ptr<VectorCache> vector_cache = std::make_shared<VectorCache>(default_vector_cache_budget());
  std::shared_ptr<PdfHelpers> pdf_helpers = std::make_shared<PdfHelpers>();
};

// An Opener that refuses every call (kind io), for processes and tests that wire none.
Opener& unavailable_opener();

// A FolderWatchFactory that refuses every watch (kind other), for processes and tests that wire none.
FolderWatchFactory& unavailable_folder_watch();

// Platform services, owned by the wiring (src/app or tools/host); every reference outlives the commands.
struct AppServices {
  EventSink& events;
  SecretStore& secrets;
  HotkeyGrabber& hotkey;
  TaskGroup& jobs;                        // background jobs: answers, indexing, generation
  MainWindow* window = nullptr;           // the window "main"; null in processes without a window
  Opener& opener = unavailable_opener();  // files and links to the desktop's default handlers
  FolderWatchFactory& folder_watch = unavailable_folder_watch();  // folder change notifications
};

}  // namespace tovik
