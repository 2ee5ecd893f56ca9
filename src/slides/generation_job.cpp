// The generation job's steps, its event forwarder and its final events.
#include "slides/generation_job.hpp"

#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "core/log.hpp"
#include "core/time.hpp"
#include "slides/excerpts.hpp"
#include "slides/imagery_pass.hpp"
#include "slides/join_error.hpp"
#include "slides/outline_pass.hpp"
#include "slides/slide_events.hpp"
#include "slides/slide_scheduler.hpp"
#include "slides/store.hpp"

namespace tovik {
namespace {

// Runs one deck generation from indexed chunks to stored deck and reports it as events.
// emit_generation_result wraps run_slide_generation, turns what escapes it into an error and sends
// the closing events once the body has returned. Inside the body, phases, outline titles and
// finished slides pass through a channel to the EventForwarder thread, while the first preparing
// event and the saving event are emitted directly from the job's thread. The forwarder is closed
// before saving is announced, which keeps the events in order. A cancel seen before the content
// pass ends the job with an error; a later one yields a draft deck.
constexpr std::string_view kLog = "tovik_lib::commands::slides";
constexpr std::size_t kEventChannelCapacity = 64;

// A type of its own, so that the variant can tell the outline message from the other two.
struct OutlineLocked {
  std::vector<std::string> titles;
};
using GenerationEvent = std::variant<GenerationPhase, OutlineLocked, Slide>;

// A ratio with no case here is reported as widescreen by the return after the switch.
std::string_view telemetry_aspect_name(AspectRatio ratio) {
  switch (ratio) {
    case AspectRatio::widescreen16x9:
      return "Widescreen16x9";
    case AspectRatio::standard4x3:
      return "Standard4x3";
    case AspectRatio::a4_portrait:
      return "A4Portrait";
  }
  return "Widescreen16x9";
}

// The forwarder thread and the job's sending end. Not thread-safe; one owner (the job thread). Closing
// drains the channel and joins the thread; the destructor does it on every path, so no forwarded event
// can follow the job's final event.
class EventForwarder {
 public:
  // The thread holds references to events and request, not copies, so both must outlive this
  // object. The receiver moves into the lambda, which is mutable because forward takes it by
  // non-const reference.
  EventForwarder(EventSink& events, const GenerationRequest& request) {
    auto [tx, rx] = make_channel<GenerationEvent>(kEventChannelCapacity);
    tx_.emplace(std::move(tx));
    thread_ =
        std::thread([&events, &request, rx = std::move(rx)]() mutable { forward(events, request, rx); });
  }
  ~EventForwarder() { close(); }
  EventForwarder(const EventForwarder&) = delete;
  EventForwarder& operator=(const EventForwarder&) = delete;

  // Does nothing once close has run, as tx_ is then empty.
  void send(GenerationEvent event) {
    if (tx_) tx_->send(std::move(event));
  }
  // The sender must go first: its end lets recv return nothing and the loop in forward stop, so a
  // join before that would wait forever. A second call finds tx_ empty and the thread not
  // joinable, so the destructor may follow an explicit close.
  void close() {
    tx_.reset();
    if (thread_.joinable()) thread_.join();
  }

 private:
  static void forward(EventSink& events, const GenerationRequest& r, Receiver<GenerationEvent>& rx) {
    // Counts slides as they leave the channel: the first goes out with 0, the second with 1,
    // whatever index the slide itself holds.
    std::uint64_t ready = 0;
    while (auto event = rx.recv()) {
      if (const auto* phase = std::get_if<GenerationPhase>(&*event)) {
        emit_slides_progress(events, r.request_id, r.workspace_id, r.deck_id, *phase,
                             generation_phase_message(*phase));
      } else if (const auto* locked = std::get_if<OutlineLocked>(&*event)) {
        Json payload = Json::object();
        payload["request_id"] = r.request_id;
        payload["workspace_id"] = r.workspace_id;
        payload["deck_id"] = r.deck_id;
        payload["titles"] = locked->titles;
        // This runs as a thread's body, where an exception that got out would end the whole
        // process.
        try {
          events.emit("slides:outline_locked", payload);
        } catch (const std::exception&) {
          // A lost event never ends the job.
        }
      } else {
        // Slide is the one alternative left here. With a fourth type in the variant std::get would
        // throw, so a new type needs its own branch above.
        emit_slide_ready(events, r.request_id, r.workspace_id, r.deck_id, ready++, std::get<Slide>(*event));
      }
    }
  }

  std::optional<Sender<GenerationEvent>> tx_;
  std::thread thread_;
};

}  // namespace

Result<SlideDeckSummary> run_slide_generation(EventSink& events, const GenerationRequest& request,
                                              const TelemetryRecorder& record_event) {
  const GenerationRequest& r = request;
  const SlideGenerationOptions& options = r.options;
  emit_slides_progress(events, r.request_id, r.workspace_id, r.deck_id, GenerationPhase::preparing,
                       generation_phase_message(GenerationPhase::preparing));
  // Failures up to the empty check return before the forwarder exists, so they have no thread to
  // wind down.
  auto store = open_index_db(r.data_dir);
  if (!store) return fail(std::move(store).error());
  auto rows = run_slide_work("join error", [&] { return list_all_chunks(*store); });
  if (!rows) return fail(std::move(rows).error());
  if (rows->empty()) {
    return fail(AppError::other("no indexed content in this workspace yet \u2014 index the workspace first"));
  }

  // From here on an early return destroys the forwarder, which sends out what is queued and joins,
  // so the caller's error event still comes last.
  EventForwarder forwarder(events, r);
  forwarder.send(GenerationPhase::preparing);
  // The rows move into the corpus, which both the excerpts and the content pass read; rows must
  // not be used below.
  const ChunkCorpus corpus(std::move(*rows));
  GroundingExcerpts grounding = build_grounding_excerpts(corpus, options.focus);
  if (grounding.text.empty()) return fail(AppError::other("no usable text in the workspace's chunks"));
  if (r.token->is_cancelled()) return fail(AppError::cancelled());

  forwarder.send(GenerationPhase::outline);
  auto outline = run_outline_pass(options, grounding.text, r.provider, r.token);
  if (!outline) return fail(std::move(outline).error());
  forwarder.send(OutlineLocked{outline_titles(outline->plan)});
  // The last check that returns a cancelled error. After it, a cancel no longer discards the work:
  // the slides at hand go into a deck marked as draft.
  if (r.token->is_cancelled()) return fail(AppError::cancelled());

  forwarder.send(GenerationPhase::content);
  // The callback copies each slide into the channel, so the forwarder thread shares no slide with
  // content.slides, which the imagery pass works on later.
  ContentPassResult content =
      run_content_pass(corpus, outline->plan, std::move(grounding.citations), options, r.provider, r.token,
                       [&forwarder](const Slide& slide) { forwarder.send(slide); });

  const bool wants_imagery = options.include_diagrams || options.include_image_suggestions;
  // The slides have already been sent as ready, so a change made to them here reaches the saved
  // deck but not those events.
  if (!r.token->is_cancelled() && wants_imagery && !content.slides.empty()) {
    forwarder.send(GenerationPhase::imagery);
    run_imagery_pass(content.slides, options.include_diagrams, options.include_image_suggestions, r.provider,
                     r.token);
  }
  std::string title = outline->title.empty() ? "Untitled Deck" : outline->title;
  // Waits until every queued event is out. The saving event is emitted from this thread and could
  // otherwise overtake a slide or phase still in the channel.
  forwarder.close();

  emit_slides_progress(events, r.request_id, r.workspace_id, r.deck_id, GenerationPhase::saving,
                       generation_phase_message(GenerationPhase::saving));
  // One reading for both stamps, so a new deck has equal created_at and updated_at.
  const std::int64_t now = now_unix_ms();
  SlideDeck deck;
  deck.id = r.deck_id;
  deck.workspace_id = r.workspace_id;
  deck.title = std::move(title);
  deck.subtitle = outline->subtitle;
  deck.description = outline->description;
  deck.theme_id = options.theme_id;
  deck.aspect_ratio = options.aspect_ratio;
  deck.language = options.language;
  deck.audience = options.audience;
  deck.slides = std::move(content.slides);
  deck.citations = std::move(content.citations);
  deck.user_prompt = options.focus;
  deck.generation_options = options;
  // The token is tested as well because a cancel during the imagery pass comes too late to show in
  // content.stopped.
  deck.draft = content.stopped || r.token->is_cancelled();
  deck.version = 1;
  deck.created_at = now;
  deck.updated_at = now;

  log_info(kLog, "slide deck generated",
           {{"workspace_id", r.workspace_id},
            {"deck_id", r.deck_id},
            {"slides", std::to_string(deck.slides.size())},
            {"draft", deck.draft ? "true" : "false"}});
  // An empty std::function tests false, so no data is built without a recorder. This runs before
  // the save, so the event tells that a deck was generated, not that it was stored.
  if (record_event) {
    Json data = Json::object();
    data["slide_count"] = deck.slides.size();
    data["theme_id"] = deck.theme_id;
    data["aspect_ratio"] = telemetry_aspect_name(deck.aspect_ratio);
    data["draft"] = deck.draft;
    record_event("slides:generated", std::move(data));
  }
  return run_slide_work("save join error", [&] { return save_deck(r.data_dir, deck, false); });
}

void emit_generation_result(EventSink& events, ConcurrentMap<CancelTokenPtr>& request_tokens,
                            const GenerationRequest& request, const TelemetryRecorder& record_event) {
  // Only a starting value: the assignment in the try block or in one of the handlers replaces it.
  Result<SlideDeckSummary> result = fail(AppError::other("slide generation did not run"));
  {
    // Taken out before the final event on every path, so a late slides_cancel finds nothing.
    struct TokenRelease {
      ConcurrentMap<CancelTokenPtr>& tokens;
      const GenerationRequest& request;
      ~TokenRelease() { tokens.remove_if_equal(request.request_id, request.token); }
    } release{request_tokens, request};
    // Both handlers make an ordinary error of an exception, so the request still gets a final
    // event. Unwinding has by then destroyed the body's forwarder, so its thread is joined.
    try {
      result = run_slide_generation(events, request, record_event);
    } catch (const std::exception& e) {
      result = fail(AppError::other(std::string("slide generation failed: ") + e.what()));
    } catch (...) {
      result = fail(AppError::other("slide generation failed: unknown failure"));
    }
  }
  if (result) {
    emit_slides_progress(events, request.request_id, request.workspace_id, request.deck_id,
                         GenerationPhase::done, generation_phase_message(GenerationPhase::done));
    Json payload = Json::object();
    payload["request_id"] = request.request_id;
    payload["deck"] = summary_to_value(*result);
    try {
      events.emit("slides:complete", payload);
    } catch (const std::exception&) {
      // A lost event never ends the job.
    }
    return;
  }
  const std::string error = app_error_fmt(result.error());
  log_warn(kLog, "slide generation failed", {{"workspace_id", request.workspace_id}, {"error", error}});
  // A job cancelled before its content pass ends here too; the kind passed last tells it from
  // other failures.
  emit_slides_error(events, request.request_id, error, app_error_kind(result.error()));
}

}  // namespace tovik
