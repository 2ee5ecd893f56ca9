// The deck generation job: reads the workspace's chunks, plans the deck, writes its slides, suggests
// visuals, stores the deck and reports every step as "slides:" events under the request id.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "slides/deck.hpp"
#include "slides/summary.hpp"

namespace tovik {

// Everything one generation needs. Plain value; the job owns its copy.
struct GenerationRequest {
  std::string request_id;
  std::string deck_id;
  std::string workspace_id;
  std::filesystem::path data_dir;
  SlideGenerationOptions options;
  std::shared_ptr<ChatProvider> provider;
  CancelTokenPtr token;
};

// Records a telemetry event (kind, data); empty when telemetry is not wired.
using TelemetryRecorder = std::function<void(std::string, Json)>;

// The job body: every event up to "Saving deck…", then the save. The stored deck's summary, or the
// error that ended the job (kind cancelled when cancelled before the plan was written). Every thread it
// starts is joined before it returns, so no queued event follows its result.
Result<SlideDeckSummary> run_slide_generation(EventSink& events, const GenerationRequest& request,
                                              const TelemetryRecorder& record_event);

// The whole background task: runs the body (an escaping exception becomes kind other), removes the
// request's token, then sends "Deck ready." and "slides:complete", or "slides:error".
void emit_generation_result(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens,
                            const GenerationRequest& request, const TelemetryRecorder& record_event);

}  // namespace tovik
