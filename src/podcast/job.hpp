// One episode generation: read the workspace's chunks, build the grounding excerpts, run the outline
// and dialogue passes, save the episode, and report through "podcast:progress", "podcast:complete" and
// "podcast:error". The job runs on the thread that calls run_podcast_generation.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/concurrent_map.hpp"
#include "llm/provider.hpp"
#include "platform/event_sink.hpp"
#include "podcast/generator.hpp"
#include "workspace/index_db.hpp"

namespace tovik {

enum class PodcastPhase { preparing, outline, dialogue, saving, done };

// The wire value ("preparing" ...) and the fixed message ("Reading workspace…" ...).
std::string_view podcast_phase_name(PodcastPhase phase);
std::string_view podcast_phase_message(PodcastPhase phase);

// The time after the "outline" phase when "dialogue" is announced, if the passes still run.
inline constexpr std::chrono::milliseconds kDialogueProgressDelay{12'000};

// Blocks until `stop` is cancelled or `delay` has passed; true when the delay passed first.
using DelayWait = std::function<bool(CancelToken& stop, std::chrono::milliseconds delay)>;
// The wall-clock DelayWait.
bool wait_real_delay(CancelToken& stop, std::chrono::milliseconds delay);

// Everything the job owns for its life. Not thread-safe; moved into the job.
struct PodcastJob {
  EventSink* events = nullptr;  // must outlive the job
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> request_tokens;
  CancelTokenPtr cancel;
  std::string request_id;
  std::string workspace_id;
  std::filesystem::path data_dir;
  std::shared_ptr<ChatProvider> provider;
  PodcastGenerationOptions options;
  DelayWait wait_delay = wait_real_delay;  // tests put a clock of their own here
};

// At most 40 chunks examined, in grounding order (those matching the focus first, then the files taking
// turns; see grounding_row_order), as "[n] {file}[ (page p)]\n{trimmed text}\n\n" blocks numbered from
// 1; blank and filler chunks are skipped but counted; stops before the block that would take the total
// above 18,000 characters (the first block is always kept, never cut).
std::string build_podcast_excerpts(const std::vector<RetrievedChunk>& chunks, std::string_view focus);

// Sends one "podcast:progress" event.
void emit_podcast_progress(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                           PodcastPhase phase);

// Runs the job to its one final event. The request's token is removed from request_tokens before that
// event on every path; a fault inside the job ends as "podcast:error" of kind other.
void run_podcast_generation(PodcastJob job);

}  // namespace tovik
