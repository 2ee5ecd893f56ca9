// The episode records: a turn, an episode, an index entry, with their JSON forms. Reading is strict:
// every key is required, a repeated key or a value of the wrong type makes the whole text unreadable.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tovik {

enum class PodcastSpeaker { host, expert };

struct PodcastTurn {
  std::uint64_t index = 0;
  PodcastSpeaker speaker = PodcastSpeaker::host;
  std::string text;
  bool operator==(const PodcastTurn&) const = default;
};

struct Podcast {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::string description;
  std::vector<PodcastTurn> turns;
  std::string user_prompt;
  std::uint32_t version = 1;
  std::int64_t created_at = 0;
  bool operator==(const Podcast&) const = default;
};

struct PodcastSummary {
  std::string id;
  std::string workspace_id;
  std::string title;
  std::string description;
  std::uint64_t turn_count = 0;
  std::int64_t created_at = 0;
  bool operator==(const PodcastSummary&) const = default;
};

// "host" or "expert".
std::string_view podcast_speaker_name(PodcastSpeaker speaker);
PodcastSummary podcast_summary_of(const Podcast& podcast);

// Values with the keys in record order (compact or pretty text is the caller's choice).
Json podcast_to_json(const Podcast& podcast);
Json podcast_summary_to_json(const PodcastSummary& summary);
// {"podcasts": [...]}
Json podcast_index_to_json(const std::vector<PodcastSummary>& entries);

// Strict readers of whole texts; the error is the reader's description.
std::expected<Podcast, std::string> parse_podcast_json(std::string_view text);
std::expected<std::vector<PodcastSummary>, std::string> parse_podcast_index_json(std::string_view text);

}  // namespace tovik
