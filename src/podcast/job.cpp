// The episode generation job and its timed "dialogue" announcement.
#include "podcast/job.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/log.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "podcast/store.hpp"
#include "rag/retriever.hpp"
#include "slides/excerpts.hpp"
#include "slides/grounding_rows.hpp"

namespace tovik {
namespace {

constexpr std::string_view kLogTarget = "tovik_lib::commands::podcast";
constexpr std::size_t kMaxExcerptChunks = 40;
constexpr std::size_t kMaxExcerptChars = 18'000;

// Announces "dialogue" once, kDialogueProgressDelay after it starts, unless stopped first. stop()
// cancels and joins, so no announcement can follow it. Not thread-safe; owned by the job.
class DialogueAnnouncer {
 public:
  // The thread works on its own copies of the wait function, the ids and the sink pointer, so it
  // never reads the job while the job's own thread uses it. It waits on a child token, and stop()
  // cancels that child rather than the token the passes use.
  explicit DialogueAnnouncer(const PodcastJob& job)
      : stop_(job.cancel->child()),
        thread_([stop = stop_, wait = job.wait_delay, events = job.events, request_id = job.request_id,
                 workspace_id = job.workspace_id] {
          try {
            const bool due = wait(*stop, kDialogueProgressDelay);
            if (due && !stop->is_cancelled()) {
              emit_podcast_progress(*events, request_id, workspace_id, PodcastPhase::dialogue);
            }
          } catch (...) {
            // The announcement is only a sign of life; the job goes on without it.
          }
        }) {}
  // The early returns in generate_episode rely on this: destroying a std::thread that is still
  // joinable would terminate the program.
  ~DialogueAnnouncer() { stop(); }
  DialogueAnnouncer(const DialogueAnnouncer&) = delete;
  DialogueAnnouncer& operator=(const DialogueAnnouncer&) = delete;

  void stop() {
    // Cancelling must come first; a join alone would sit out what is left of the delay. The
    // joinable test lets the destructor call stop() again after an explicit call.
    stop_->cancel();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Declared before thread_ because members are initialised in this order and the thread's lambda
  // copies stop_.
  CancelTokenPtr stop_;
  std::thread thread_;
};

// Runs blocking work and turns an escaping exception into other "{label}: {what}".
template <typename Fn>
auto guarded(std::string_view label, Fn&& work) -> decltype(work()) {
  // The explicit return type lets fail(...) and the work's own result leave as one type, so the
  // work has to return a Result. An error it returns passes through unchanged; the label goes only
  // on exceptions, as in "join error: disk full".
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string(label) + ": " + e.what()));
  } catch (...) {
    return fail(AppError::other(std::string(label) + ": unknown failure"));
  }
}

// A failing step returns its error at once, so nothing is saved unless both passes succeed. This
// thread sends the preparing, outline and saving phases; dialogue comes from the announcer's
// thread.
Result<PodcastSummary> generate_episode(PodcastJob& job) {
  EventSink& events = *job.events;
  emit_podcast_progress(events, job.request_id, job.workspace_id, PodcastPhase::preparing);
  auto store = open_index_db(job.data_dir);
  if (!store) return std::unexpected(std::move(store).error());
  auto chunks = guarded("join error", [&] { return list_all_chunks(*store); });
  if (!chunks) return std::unexpected(std::move(chunks).error());
  if (chunks->empty()) {
    return fail(AppError::other("no indexed content in this workspace yet \u2014 index the workspace first"));
  }

  emit_podcast_progress(events, job.request_id, job.workspace_id, PodcastPhase::outline);
  std::optional<PodcastDialogue> dialogue;
  {
    DialogueAnnouncer announcer(job);
    const std::string excerpts = build_podcast_excerpts(*chunks, job.options.focus);
    // Building the excerpts does not look at the token, so a cancel during it is caught here,
    // before a model call is made.
    if (job.cancel->is_cancelled()) return fail(AppError::cancelled());
    auto beats = generate_outline(job.provider, job.cancel, job.options, excerpts);
    if (!beats) return std::unexpected(std::move(beats).error());
    if (job.cancel->is_cancelled()) return fail(AppError::cancelled());
    auto written = generate_dialogue(job.provider, job.cancel, job.options, *beats, excerpts);
    // Joining here puts any dialogue event before the saving event. Passes that take 9 seconds in
    // all give outline, then saving, with no dialogue phase; if they take 20, dialogue is sent
    // after about 12 seconds, whichever pass is running.
    announcer.stop();
    if (!written) return std::unexpected(std::move(written).error());
    dialogue = std::move(*written);
  }

  emit_podcast_progress(events, job.request_id, job.workspace_id, PodcastPhase::saving);
  Podcast podcast;
  podcast.id = uuid_v4();
  podcast.workspace_id = job.workspace_id;
  podcast.title = std::move(dialogue->title);
  podcast.description = std::move(dialogue->description);
  podcast.turns = std::move(dialogue->turns);
  podcast.user_prompt = job.options.focus;
  podcast.version = 1;
  podcast.created_at = now_unix_ms();
  log_info(kLogTarget, "podcast generated",
           {{"workspace_id", job.workspace_id},
            {"podcast_id", podcast.id},
            {"turns", std::to_string(podcast.turns.size())}});
  auto saved = guarded("save join error", [&] { return save_podcast(job.data_dir, podcast); });
  if (!saved) return std::unexpected(std::move(saved).error());
  return podcast_summary_of(podcast);
}

// Catches what the two guarded calls do not cover, such as an exception from opening the index or
// from a pass, so that run_podcast_generation gets a Result and can go on to its final event.
Result<PodcastSummary> generate_episode_guarded(PodcastJob& job) {
  try {
    return generate_episode(job);
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("podcast job failed: ") + e.what()));
  } catch (...) {
    return fail(AppError::other("podcast job failed: unknown failure"));
  }
}

// Removes the request's own token when it goes out of scope (if the final step has not done so).
// Not thread-safe; owned by the job.
class TokenRelease {
 public:
  // The map is held by reference. It stays alive because the job, a parameter of
  // run_podcast_generation, holds it through request_tokens and is destroyed after this local
  // object.
  TokenRelease(ConcurrentMap<CancelTokenPtr>& tokens, std::string id, CancelTokenPtr token)
      : tokens_(tokens), id_(std::move(id)), token_(std::move(token)) {}
  ~TokenRelease() { release(); }
  TokenRelease(const TokenRelease&) = delete;
  TokenRelease& operator=(const TokenRelease&) = delete;
  // Runs twice on the normal path, once by call and once from the destructor. The token is passed
  // with the id so that an entry the same id has since gained with another token stays in place.
  void release() { tokens_.remove_if_equal(id_, token_); }

 private:
  ConcurrentMap<CancelTokenPtr>& tokens_;
  std::string id_;
  CancelTokenPtr token_;
};

}  // namespace

std::string_view podcast_phase_name(PodcastPhase phase) {
  switch (phase) {
    case PodcastPhase::preparing:
      return "preparing";
    case PodcastPhase::outline:
      return "outline";
    case PodcastPhase::dialogue:
      return "dialogue";
    case PodcastPhase::saving:
      return "saving";
    case PodcastPhase::done:
      return "done";
  }
  return "done";
}

std::string_view podcast_phase_message(PodcastPhase phase) {
  switch (phase) {
    case PodcastPhase::preparing:
      return "Reading workspace\u2026";
    case PodcastPhase::outline:
      return "Drafting the outline\u2026";
    case PodcastPhase::dialogue:
      return "Writing the dialogue\u2026";
    case PodcastPhase::saving:
      return "Saving episode\u2026";
    case PodcastPhase::done:
      return "Episode ready.";
  }
  return "Episode ready.";
}

bool wait_real_delay(CancelToken& stop, std::chrono::milliseconds delay) {
  // The callback may run on the cancelling thread after this function has returned, so what it touches
  // is shared with it rather than living on this stack.
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopped = false;  // guarded by mutex
  };
  auto wake = std::make_shared<Wake>();
  // Registered before the mutex is taken below, since the callback locks the same mutex and would
  // block for ever if registration ran it on this thread.
  CancelCallbackGuard guard(stop, [wake] {
    {
      std::lock_guard lock(wake->mutex);
      wake->stopped = true;
    }
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->mutex);
  // wait_for gives the flag's final value, so a stop yields false and a full delay yields true.
  // Testing the flag also covers a stop that came before the wait, and spurious wakeups.
  return !wake->cv.wait_for(lock, delay, [&] { return wake->stopped; });
}

std::string build_podcast_excerpts(const std::vector<RetrievedChunk>& chunks, std::string_view focus) {
  ExcerptBlock block(kMaxExcerptChunks, kMaxExcerptChars);
  std::uint64_t entries = 0;
  for (std::size_t i : grounding_row_order(chunks, focus, kMaxExcerptChunks)) {
    const RetrievedChunk& chunk = chunks[i];
    const std::string text = excerpt_text(chunk.text);
    // A skipped chunk uses up one of the 40 places but no number: if the second of three chunks is
    // blank, the other two become [1] and [2].
    if (text.empty()) continue;
    // Stopping here, rather than trying later and shorter chunks, keeps the excerpts in an
    // unbroken run of the grounding order.
    if (!block.add(excerpt_entry(entries + 1, chunk, text))) break;
    ++entries;
  }
  return block.text();
}

void emit_podcast_progress(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                           PodcastPhase phase) {
  Json payload = Json::object();
  payload["request_id"] = std::string(request_id);
  payload["workspace_id"] = std::string(workspace_id);
  payload["phase"] = std::string(podcast_phase_name(phase));
  payload["message"] = std::string(podcast_phase_message(phase));
  try {
    events.emit("podcast:progress", payload);
  } catch (...) {
    // A failed emit never ends the job.
  }
}

void run_podcast_generation(PodcastJob job) {
  TokenRelease release(*job.request_tokens, job.request_id, job.cancel);
  Result<PodcastSummary> outcome = generate_episode_guarded(job);
  release.release();
  EventSink& events = *job.events;
  // If sending the completion throws, the catch below ends the job quietly: no error event is sent
  // in its place, and the episode stays saved.
  try {
    if (outcome) {
      emit_podcast_progress(events, job.request_id, job.workspace_id, PodcastPhase::done);
      Json payload = Json::object();
      payload["request_id"] = job.request_id;
      payload["podcast"] = podcast_summary_to_json(*outcome);
      events.emit("podcast:complete", payload);
      return;
    }
    // A cancelled job comes this way too and ends as podcast:error, with the kind taken from its
    // error.
    const std::string text = app_error_fmt(outcome.error());
    log_warn(kLogTarget, "podcast generation failed", {{"workspace_id", job.workspace_id}, {"error", text}});
    Json payload = Json::object();
    payload["request_id"] = job.request_id;
    payload["error"] = text;
    payload["kind"] = std::string(app_error_kind(outcome.error()));
    events.emit("podcast:error", payload);
  } catch (...) {
    // A failed emit is ignored; the job has ended either way.
  }
}

}  // namespace tovik
