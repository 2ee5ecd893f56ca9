// Payloads of the slide job events, keys in wire order.
#include "slides/slide_events.hpp"

#include <exception>
#include <string>

namespace tovik {
namespace {

// The payload is built before this call, so only what emit throws is dropped, and only when it
// derives from std::exception.
void emit_quietly(EventSink& events, std::string_view name, const Json& payload) {
  // A lost event never ends a job: the front end reloads the deck when it next shows it.
  try {
    events.emit(name, payload);
  } catch (const std::exception&) {
  }
}

}  // namespace

// There is no default case, so compilers that check enum switches can point out a phase added
// without a name. The views returned here refer to string literals and stay valid for the whole
// run.
std::string_view generation_phase_name(GenerationPhase phase) {
  switch (phase) {
    case GenerationPhase::preparing:
      return "preparing";
    case GenerationPhase::outline:
      return "outline";
    case GenerationPhase::content:
      return "content";
    case GenerationPhase::imagery:
      return "imagery";
    case GenerationPhase::saving:
      return "saving";
    case GenerationPhase::done:
      return "done";
  }
  // Reached only by a value that is none of the enumerators.
  return "preparing";
}

std::string_view generation_phase_message(GenerationPhase phase) {
  switch (phase) {
    case GenerationPhase::preparing:
      return "Reading workspace\u2026";
    case GenerationPhase::outline:
      return "Drafting the outline\u2026";
    case GenerationPhase::content:
      return "Writing slide content\u2026";
    case GenerationPhase::imagery:
      return "Suggesting visuals\u2026";
    case GenerationPhase::saving:
      return "Saving deck\u2026";
    case GenerationPhase::done:
      return "Deck ready.";
  }
  return "";
}

// The message comes from the caller and is not derived from the phase, so a step can send its own
// text instead of generation_phase_message's.
void emit_slides_progress(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                          std::string_view deck_id, GenerationPhase phase, std::string_view message) {
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["workspace_id"] = workspace_id;
  payload["deck_id"] = deck_id;
  payload["phase"] = generation_phase_name(phase);
  payload["message"] = message;
  emit_quietly(events, "slides:progress", payload);
}

// The index is sent beside the slide, which carries an index of its own, and nothing here makes
// them agree. run_content_pass numbers its slides only after handing each to on_ready.
void emit_slide_ready(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                      std::string_view deck_id, std::uint64_t index, const Slide& slide) {
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["workspace_id"] = workspace_id;
  payload["deck_id"] = deck_id;
  payload["index"] = index;
  payload["slide"] = slide_to_value(slide);
  emit_quietly(events, "slides:slide_ready", payload);
}

// Carries no workspace or deck id, so a receiver can match the error to its job by request_id
// alone.
void emit_slides_error(EventSink& events, std::string_view request_id, std::string_view error,
                       std::optional<std::string_view> kind) {
  Json payload = Json::object();
  payload["request_id"] = request_id;
  payload["error"] = error;
  // The key is present even without a kind, so the payload keeps one shape.
  payload["kind"] = kind ? Json(*kind) : Json(nullptr);
  emit_quietly(events, "slides:error", payload);
}

}  // namespace tovik
