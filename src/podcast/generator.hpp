// The two model passes of an episode: the options, the user messages, the tolerant reading of the
// model's JSON replies, the outline clamps and the normalisation of the dialogue into episode turns.
// Stateless functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "llm/provider.hpp"
#include "podcast/records.hpp"

namespace tovik {

// "friendly, curious, and engaging — like NPR's Planet Money"
std::string default_podcast_tone();

struct PodcastGenerationOptions {
  std::string focus;                // stored untrimmed as the episode's user_prompt
  std::uint64_t target_turns = 18;  // clamped to 8..32 for the prompt
  std::string tone = default_podcast_tone();
  std::string language = "auto";
};

// Reads the options object: keys in any order, other keys ignored, missing keys take their defaults,
// a wrong type (a negative or fractional target_turns too) is an error. null gives every default.
std::expected<PodcastGenerationOptions, std::string> read_podcast_options(const Json& value);

struct PodcastBeat {
  std::string heading;
  std::string note;
  bool operator==(const PodcastBeat&) const = default;
};

struct OutlineResponse {
  std::vector<PodcastBeat> beats;
};

struct RawTurn {
  std::string speaker;
  std::string text;
};

struct RawDialogue {
  std::string title;
  std::string description;
  std::vector<RawTurn> turns;
};

// The dialogue pass's result: what an episode takes from the model.
struct PodcastDialogue {
  std::string title;
  std::string description;
  std::vector<PodcastTurn> turns;
};

// The text when it has at most `max` characters (scalar values), else its first `max` characters and
// "…". Never trims.
std::string podcast_truncate_chars(std::string_view text, std::size_t max);

// The user messages, line feeds between lines and none at the end.
std::string podcast_outline_user_message(const PodcastGenerationOptions& options, std::string_view excerpts);
std::string podcast_dialogue_user_message(const PodcastGenerationOptions& options,
                                          const std::vector<PodcastBeat>& beats, std::string_view excerpts);
// "{i}. {heading} — {note}" per beat, joined by line feeds; empty without beats.
std::string podcast_outline_text(const std::vector<PodcastBeat>& beats);

// Reads a reply whole (trimmed, fence removed), else its first balanced object, else the raw reply;
// the error is that of the last reading tried.
std::expected<OutlineResponse, std::string> parse_outline_json(std::string_view reply);
std::expected<RawDialogue, std::string> parse_dialogue_json(std::string_view reply);

// other "could not parse … JSON from the model: {json error}\n\nRaw output (truncated):\n{raw}", the raw
// reply cut to 600 (outline) or 800 (dialogue) characters.
AppError outline_parse_error(std::string_view raw, std::string_view error);
AppError dialogue_parse_error(std::string_view raw, std::string_view error);

// At most 8 beats, headings cut to 80 and notes to 240 characters, beats without a heading dropped.
// other when the reply had no beats at all.
Result<std::vector<PodcastBeat>> clamp_outline(OutlineResponse outline);
// Blank turns skipped, speakers read loosely ("expert" in any case and padding, else host), texts cut
// to 1,200 characters, at most 60 turns indexed from 0, title (80) and description (240) trimmed and
// cut, "Untitled episode" for an empty title. other when no turn is left.
Result<PodcastDialogue> normalize_dialogue(const RawDialogue& raw);

// The passes. Each is one collected exchange of [system, user]; cancelled when `cancel` fires during
// the model call. Errors of the provider come back unchanged.
Result<std::vector<PodcastBeat>> generate_outline(std::shared_ptr<ChatProvider> provider,
                                                  CancelTokenPtr cancel,
                                                  const PodcastGenerationOptions& options,
                                                  std::string_view excerpts);
Result<PodcastDialogue> generate_dialogue(std::shared_ptr<ChatProvider> provider, CancelTokenPtr cancel,
                                          const PodcastGenerationOptions& options,
                                          const std::vector<PodcastBeat>& beats, std::string_view excerpts);

}  // namespace tovik
