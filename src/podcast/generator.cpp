// The outline and dialogue passes, their messages, reply readers and clamps.
#include "podcast/generator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/text.hpp"
#include "llm/reply_cleaning.hpp"
#include "podcast/prompts.hpp"
#include "slides/generator.hpp"

namespace tovik {
namespace {

using Fault = std::unexpected<std::string>;

// The limits up to kDescriptionChars bound what is kept of a model's reply, the two raw ones bound
// the excerpt quoted in a parse error, and the last two bound the turn count asked for in the
// prompt. Asking for at most 32 turns while keeping up to 60 lets a reply overshoot its target
// without losing its end.
constexpr std::size_t kMaxBeats = 8;
constexpr std::size_t kHeadingChars = 80;
constexpr std::size_t kNoteChars = 240;
constexpr std::size_t kMaxTurns = 60;
constexpr std::size_t kTurnChars = 1200;
constexpr std::size_t kTitleChars = 80;
constexpr std::size_t kDescriptionChars = 240;
constexpr std::size_t kOutlineRawChars = 600;
constexpr std::size_t kDialogueRawChars = 800;
constexpr std::uint64_t kMinTurns = 8;
constexpr std::uint64_t kMaxPromptTurns = 32;

// The members of a model record, found by name in an object or by position in an array (the field
// values in declared order). Names not listed are ignored.
template <std::size_t N>
std::expected<std::array<const Json*, N>, std::string> record_fields(
    const Json& value, const std::array<std::string_view, N>& names, std::string_view what) {
  // The pointers borrow from `value`, so it must outlive them. A slot stays null when its field is
  // absent, whereas a JSON null fills the slot and is later refused by the readers as a wrong
  // type.
  std::array<const Json*, N> out{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) {
      auto it = value.find(std::string(names[i]));
      if (it != value.end()) out[i] = &*it;
    }
    return out;
  }
  if (value.is_array()) {
    // Too many elements is an error, too few is not: the trailing slots stay null and the field
    // readers decide. The array ["Intro"] read as a beat passes here and then fails with "missing
    // field `note`".
    if (value.size() > N) {
      return Fault("invalid length " + std::to_string(value.size()) + ", expected " + std::string(what) +
                   " with " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    return out;
  }
  return Fault("invalid type: " + std::string(json_type_name(value)) + ", expected " + std::string(what));
}

// An absent optional member leaves `out` untouched, so whatever the caller put there stands.
// Required means present, not filled: an empty string is accepted.
std::expected<void, std::string> read_text(const Json* member, std::string_view key, std::string& out,
                                           bool required) {
  if (!member) {
    if (required) return Fault("missing field `" + std::string(key) + "`");
    return {};
  }
  if (!member->is_string()) {
    return Fault("invalid type: " + std::string(json_type_name(*member)) + ", expected a string at `" +
                 std::string(key) + "`");
  }
  out = member->get<std::string>();
  return {};
}

// Reads a list member with `read_item`; absent gives an empty list.
template <typename T, typename ReadItem>
std::expected<void, std::string> read_list(const Json* member, std::string_view key, std::vector<T>& out,
                                           ReadItem read_item) {
  // One bad item fails the whole list, and items read before it remain in `out`, so callers must
  // drop `out` on error. The item's reason is extended with the list's name, as in "missing field
  // `note` in `beats`".
  if (!member) return {};
  if (!member->is_array()) {
    return Fault("invalid type: " + std::string(json_type_name(*member)) + ", expected a sequence at `" +
                 std::string(key) + "`");
  }
  for (const Json& item : *member) {
    auto read = read_item(item);
    if (!read) return Fault(read.error() + " in `" + std::string(key) + "`");
    out.push_back(std::move(*read));
  }
  return {};
}

// The order of the names is also the order expected of an array-shaped beat, and the indices used
// below must follow it. Changing one without the other would swap heading and note.
std::expected<PodcastBeat, std::string> beat_from(const Json& value) {
  auto fields = record_fields<2>(value, {"heading", "note"}, "struct PodcastBeat");
  if (!fields) return Fault(fields.error());
  PodcastBeat beat;
  if (auto r = read_text((*fields)[0], "heading", beat.heading, true); !r) return Fault(r.error());
  if (auto r = read_text((*fields)[1], "note", beat.note, true); !r) return Fault(r.error());
  return beat;
}

// Neither field is required, so one incomplete turn does not cost the whole dialogue.
// normalize_dialogue later skips a turn with blank text and gives an unknown speaker to the host.
std::expected<RawTurn, std::string> raw_turn_from(const Json& value) {
  auto fields = record_fields<2>(value, {"speaker", "text"}, "struct RawTurn");
  if (!fields) return Fault(fields.error());
  RawTurn turn;
  if (auto r = read_text((*fields)[0], "speaker", turn.speaker, false); !r) return Fault(r.error());
  if (auto r = read_text((*fields)[1], "text", turn.text, false); !r) return Fault(r.error());
  return turn;
}

// The parsed tree lives in `value` until the return, which keeps the pointers in `fields` valid
// while strings are copied out. A missing `beats` is no parse error here; clamp_outline reports
// the empty list with its own message.
std::expected<OutlineResponse, std::string> outline_from_text(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Fault(value.error());
  auto fields = record_fields<1>(*value, {"beats"}, "struct OutlineResponse");
  if (!fields) return Fault(fields.error());
  OutlineResponse out;
  if (auto r = read_list((*fields)[0], "beats", out.beats, beat_from); !r) return Fault(r.error());
  return out;
}

// Works like outline_from_text, with every field optional: normalize_dialogue supplies a title
// when there is none and fails when no turn is left.
std::expected<RawDialogue, std::string> dialogue_from_text(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Fault(value.error());
  auto fields = record_fields<3>(*value, {"title", "description", "turns"}, "struct RawDialogue");
  if (!fields) return Fault(fields.error());
  RawDialogue out;
  if (auto r = read_text((*fields)[0], "title", out.title, false); !r) return Fault(r.error());
  if (auto r = read_text((*fields)[1], "description", out.description, false); !r) return Fault(r.error());
  if (auto r = read_list((*fields)[2], "turns", out.turns, raw_turn_from); !r) return Fault(r.error());
  return out;
}

// Words the reason as a JSON error first, then embeds that text in a general error together with
// the start of the reply, cut to `cut`, so the reader can see what the model sent.
AppError parse_error(std::string_view what, std::string_view raw, std::string_view error, std::size_t cut) {
  return AppError::other("could not parse " + std::string(what) +
                         " JSON from the model: " + app_error_fmt(AppError::json(std::string(error))) +
                         "\n\nRaw output (truncated):\n" + podcast_truncate_chars(raw, cut));
}

struct PromptValues {
  std::string focus;
  std::string tone;
  std::string language;
};

// Shared by both prompts so that the two passes describe the episode alike. A blank focus gets a
// default, while a blank tone or language stays empty and leaves its label in the prompt with
// nothing after it.
PromptValues prompt_values(const PodcastGenerationOptions& options) {
  PromptValues v;
  v.focus = std::string(trim_white_space(options.focus));
  if (v.focus.empty()) v.focus = "general overview of the documents";
  v.tone = std::string(trim_white_space(options.tone));
  v.language = std::string(trim_white_space(options.language));
  return v;
}

std::vector<ChatMessage> exchange(std::string_view system, std::string user) {
  return {ChatMessage{"system", std::string(system)}, ChatMessage{"user", std::move(user)}};
}

}  // namespace

std::string default_podcast_tone() {
  return "friendly, curious, and engaging \u2014 like NPR's Planet Money";
}

// A null value means no options were given and yields the defaults. The opt calls are not checked
// one by one; a problem surfaces at finish, which therefore has to come last, before `out` is
// returned.
std::expected<PodcastGenerationOptions, std::string> read_podcast_options(const Json& value) {
  PodcastGenerationOptions out;
  if (value.is_null()) return out;
  ArgReader r(value);
  r.opt("focus", out.focus);
  r.opt("target_turns", out.target_turns);
  r.opt("tone", out.tone);
  r.opt("language", out.language);
  if (auto done = r.finish(); !done) return Fault(done.error());
  return out;
}

std::string podcast_truncate_chars(std::string_view text, std::size_t max) {
  return slides::truncate_chars(text, max);
}

std::string podcast_outline_user_message(const PodcastGenerationOptions& options, std::string_view excerpts) {
  const PromptValues v = prompt_values(options);
  return "Focus: " + v.focus + "\nTone: " + v.tone + "\nLanguage: " + v.language +
         "\n\nGrounding excerpts:\n\n" + std::string(excerpts) + "\n\nReturn the outline JSON now.";
}

std::string podcast_dialogue_user_message(const PodcastGenerationOptions& options,
                                          const std::vector<PodcastBeat>& beats, std::string_view excerpts) {
  const PromptValues v = prompt_values(options);
  // The clamp affects the prompt alone and leaves the options as they were: a target of 0 asks for
  // 8 turns, 20 stays 20, and 100 asks for 32.
  const std::uint64_t turns = std::clamp(options.target_turns, kMinTurns, kMaxPromptTurns);
  return "Focus: " + v.focus + "\nTone: " + v.tone + "\nLanguage: " + v.language + "\nTarget length: about " +
         std::to_string(turns) + " turns.\n\nOutline:\n" + podcast_outline_text(beats) +
         "\n\nGrounding excerpts:\n\n" + std::string(excerpts) + "\n\nReturn the dialogue JSON now.";
}

// Numbers follow the position in `beats`, starting at 1, so beats dropped by clamp_outline leave
// no gaps. Lines are separated, not ended, by a newline, and an empty list gives an empty string.
std::string podcast_outline_text(const std::vector<PodcastBeat>& beats) {
  std::string out;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    if (i > 0) out += '\n';
    out += std::to_string(i + 1) + ". " + beats[i].heading + " \u2014 " + beats[i].note;
  }
  return out;
}

std::expected<OutlineResponse, std::string> parse_outline_json(std::string_view reply) {
  return read_model_reply(reply, outline_from_text);
}

std::expected<RawDialogue, std::string> parse_dialogue_json(std::string_view reply) {
  return read_model_reply(reply, dialogue_from_text);
}

AppError outline_parse_error(std::string_view raw, std::string_view error) {
  return parse_error("outline", raw, error, kOutlineRawChars);
}

AppError dialogue_parse_error(std::string_view raw, std::string_view error) {
  return parse_error("dialogue", raw, error, kDialogueRawChars);
}

Result<std::vector<PodcastBeat>> clamp_outline(OutlineResponse outline) {
  if (outline.beats.empty()) {
    return fail(AppError::other("the model returned no outline beats; try again with a more specific focus"));
  }
  std::vector<PodcastBeat> beats;
  // The cut to eight comes before empty headings are skipped. Ten beats whose second has no
  // heading give seven, not eight.
  const std::size_t considered = std::min(outline.beats.size(), kMaxBeats);
  for (std::size_t i = 0; i < considered; ++i) {
    PodcastBeat& beat = outline.beats[i];
    // Headings are not trimmed: only a truly empty one drops its beat, and no later beat takes its place.
    if (beat.heading.empty()) continue;
    beats.push_back(PodcastBeat{podcast_truncate_chars(beat.heading, kHeadingChars),
                                podcast_truncate_chars(beat.note, kNoteChars)});
  }
  return beats;
}

Result<PodcastDialogue> normalize_dialogue(const RawDialogue& raw) {
  PodcastDialogue out;
  for (const RawTurn& turn : raw.turns) {
    // Counts the turns kept, not those read, so blank turns use up none of the 60. This differs
    // from clamp_outline, where a skipped beat still takes a place.
    if (out.turns.size() == kMaxTurns) break;
    const std::string_view text = trim_white_space(turn.text);
    if (text.empty()) continue;
    // Case and surrounding white space do not matter, so " Expert " matches. Every other label, a
    // missing one included, falls to the host.
    const bool expert = ascii_lower(trim_white_space(turn.speaker)) == "expert";
    // The first argument is the size before the push, so kept turns are numbered 0, 1, 2 without
    // gaps even where raw turns were skipped.
    out.turns.push_back(PodcastTurn{out.turns.size(), expert ? PodcastSpeaker::expert : PodcastSpeaker::host,
                                    podcast_truncate_chars(text, kTurnChars)});
  }
  if (out.turns.empty()) {
    return fail(AppError::other("the model returned no dialogue turns; try regenerating"));
  }
  // Trimming before the cut keeps leading blanks from using up the limit and lets a title of white
  // space alone reach the fallback below. The description has no fallback and may stay empty.
  out.title = podcast_truncate_chars(trim_white_space(raw.title), kTitleChars);
  if (out.title.empty()) out.title = "Untitled episode";
  out.description = podcast_truncate_chars(trim_white_space(raw.description), kDescriptionChars);
  return out;
}

// First pass: prompt, reply, strict parse, clamp. A failed chat call passes its error on
// unchanged, while an unreadable reply is reported with its own text, so `reply` must stay intact
// until parsing has succeeded.
Result<std::vector<PodcastBeat>> generate_outline(std::shared_ptr<ChatProvider> provider,
                                                  CancelTokenPtr cancel,
                                                  const PodcastGenerationOptions& options,
                                                  std::string_view excerpts) {
  auto reply = complete_chat(
      std::move(provider),
      exchange(podcast_outline_system_prompt(), podcast_outline_user_message(options, excerpts)),
      std::move(cancel));
  if (!reply) return std::unexpected(std::move(reply).error());
  auto outline = parse_outline_json(*reply);
  if (!outline) return fail(outline_parse_error(*reply, outline.error()));
  return clamp_outline(std::move(*outline));
}

// Second pass, with the same steps and error handling as generate_outline. The beats enter the
// prompt as given, without being clamped again, so a caller passing its own list decides its
// length.
Result<PodcastDialogue> generate_dialogue(std::shared_ptr<ChatProvider> provider, CancelTokenPtr cancel,
                                          const PodcastGenerationOptions& options,
                                          const std::vector<PodcastBeat>& beats, std::string_view excerpts) {
  auto reply = complete_chat(
      std::move(provider),
      exchange(podcast_dialogue_system_prompt(), podcast_dialogue_user_message(options, beats, excerpts)),
      std::move(cancel));
  if (!reply) return std::unexpected(std::move(reply).error());
  auto dialogue = parse_dialogue_json(*reply);
  if (!dialogue) return fail(dialogue_parse_error(*reply, dialogue.error()));
  return normalize_dialogue(*dialogue);
}

}  // namespace tovik
