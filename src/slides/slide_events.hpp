// The events of slide generation and regeneration ("slides:progress", "slides:slide_ready",
// "slides:error") and the phases a generation moves through.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/event_sink.hpp"
#include "slides/slide.hpp"

namespace tovik {

enum class GenerationPhase { preparing, outline, content, imagery, saving, done };

std::string_view generation_phase_name(GenerationPhase phase);
// "Reading workspace…", "Drafting the outline…", ... "Deck ready.".
std::string_view generation_phase_message(GenerationPhase phase);

// Each sends one event; a failure to emit is ignored.
void emit_slides_progress(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                          std::string_view deck_id, GenerationPhase phase, std::string_view message);
void emit_slide_ready(EventSink& events, std::string_view request_id, std::string_view workspace_id,
                      std::string_view deck_id, std::uint64_t index, const Slide& slide);
// `kind` null when absent.
void emit_slides_error(EventSink& events, std::string_view request_id, std::string_view error,
                       std::optional<std::string_view> kind);

}  // namespace tovik
