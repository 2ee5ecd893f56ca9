// WatchContext: what a workspace's folder watcher and the automatic re-index runs it starts work with,
// shared by every batch and every run of one watcher.
#pragma once

#include <functional>
#include <memory>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "core/task_group.hpp"
#include "indexer/pdf_helpers.hpp"
#include "platform/event_sink.hpp"
#include "platform/folder_watch.hpp"
#include "platform/secret_store.hpp"
#include "settings/record.hpp"
#include "telemetry/telemetry.hpp"
#include "watcher/folder_watcher.hpp"
#include "workspace/creation.hpp"
#include "workspace/registry.hpp"

namespace tovik {

// Immutable; share freely (held through std::shared_ptr<const WatchContext>). The references are the
// process's platform services, which outlive every watcher and every background job.
struct WatchContext {
  std::shared_ptr<WorkspaceManager> workspaces;
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> job_tokens;
  SettingsCopy settings_copy;  // a copy of the current settings
  std::shared_ptr<Telemetry> telemetry;
  EventSink& events;
  SecretStore& secrets;
  TaskGroup& jobs;  // where automatic re-index runs are started
  FolderWatchFactory& folder_watch;
  DebounceTiming timing{};
  std::shared_ptr<PdfHelpers> pdf_helpers = nullptr;  // the process's; a PDF gets its own helper when null
};

}  // namespace tovik
