// The episode records' JSON forms and their strict readers.
#include "podcast/records.hpp"

#include <limits>
#include <optional>
#include <utility>

namespace tovik {
namespace {

using Fault = std::unexpected<std::string>;

// Reads the members of one object; the first fault wins and names the key. Not thread-safe; one owner.
class StrictObject {
 public:
  // Keeps a reference, so the value must outlive the reader. A value that is not an object sets
  // the fault here, and then no member lookup runs.
  StrictObject(const Json& value, std::string_view what) : value_(value) {
    if (!value.is_object())
      fault_ = "invalid type: " + std::string(json_type_name(value)) + ", expected " + std::string(what);
  }

  // Gives null for a missing key and after any earlier fault, so callers can read field after
  // field and test ok() once at the end. With title missing, the ids read before it are filled,
  // later reads do nothing and the fault stays "missing field `title`".
  const Json* need(std::string_view key) {
    if (fault_) return nullptr;
    auto it = value_.find(std::string(key));
    if (it == value_.end()) {
      fault_ = "missing field `" + std::string(key) + "`";
      return nullptr;
    }
    return &*it;
  }

  void text(std::string_view key, std::string& out) {
    const Json* v = need(key);
    if (!v) return;
    if (!v->is_string()) return wrong(key, *v, "a string");
    out = v->get<std::string>();
  }

  void u64(std::string_view key, std::uint64_t& out) {
    const Json* v = need(key);
    if (!v) return;
    // Unsigned numbers are taken directly; the second branch takes non-negative values held as
    // signed. So 7 is read, while -1 and 7.0 are type errors.
    if (v->is_number_unsigned()) {
      out = v->get<std::uint64_t>();
    } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
      out = static_cast<std::uint64_t>(v->get<std::int64_t>());
    } else {
      wrong(key, *v, "u64");
    }
  }

  void u32(std::string_view key, std::uint32_t& out) {
    std::uint64_t wide = 0;
    u64(key, wide);
    // After a failed read wide is still 0, which must not be written to out.
    if (fault_) return;
    // Checked before narrowing: 4294967295 passes, but 4294967296 would be cut to 0 by the cast.
    if (wide > std::numeric_limits<std::uint32_t>::max()) {
      fault_ =
          "invalid value: integer `" + std::to_string(wide) + "`, expected u32 at `" + std::string(key) + "`";
      return;
    }
    out = static_cast<std::uint32_t>(wide);
  }

  void i64(std::string_view key, std::int64_t& out) {
    const Json* v = need(key);
    if (!v) return;
    // The unsigned test has to come first, since is_number_integer also accepts unsigned numbers.
    // 9223372036854775807 fits; one more would turn negative in the cast, so it is a fault.
    if (v->is_number_unsigned()) {
      const std::uint64_t wide = v->get<std::uint64_t>();
      if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        fault_ = "invalid value: integer `" + std::to_string(wide) + "`, expected i64 at `" +
                 std::string(key) + "`";
        return;
      }
      out = static_cast<std::int64_t>(wide);
    } else if (v->is_number_integer()) {
      out = v->get<std::int64_t>();
    } else {
      wrong(key, *v, "i64");
    }
  }

  void fail(std::string message) {
    if (!fault_) fault_ = std::move(message);
  }
  bool ok() const { return !fault_; }
  const std::optional<std::string>& fault() const { return fault_; }

 private:
  // Overwrites without a test, so it may be called only after need() has returned a member, which
  // means that no fault is set yet.
  void wrong(std::string_view key, const Json& v, std::string_view expected) {
    fault_ = "invalid type: " + std::string(json_type_name(v)) + ", expected " + std::string(expected) +
             " at `" + std::string(key) + "`";
  }

  const Json& value_;
  std::optional<std::string> fault_;
};

std::expected<PodcastTurn, std::string> turn_from(const Json& value) {
  StrictObject r(value, "a turn object");
  PodcastTurn turn;
  r.u64("index", turn.index);
  if (const Json* speaker = r.need("speaker")) {
    // Case matters: "Host" is not a speaker.
    if (speaker->is_string() && speaker->get<std::string>() == "host") {
      turn.speaker = PodcastSpeaker::host;
    } else if (speaker->is_string() && speaker->get<std::string>() == "expert") {
      turn.speaker = PodcastSpeaker::expert;
    } else {
      // A speaker that is not a string gets the same message, so 3 is reported as an unknown
      // variant.
      r.fail("unknown variant " + to_json_text(*speaker) + ", expected `host` or `expert` at `speaker`");
    }
  }
  r.text("text", turn.text);
  if (!r.ok()) return Fault(*r.fault());
  return turn;
}

// Fields are read in this order, so of several faults the earliest one met is reported. Keys that
// are not asked for are ignored.
std::expected<Podcast, std::string> podcast_from(const Json& value) {
  StrictObject r(value, "a podcast object");
  Podcast p;
  r.text("id", p.id);
  r.text("workspace_id", p.workspace_id);
  r.text("title", p.title);
  r.text("description", p.description);
  if (const Json* turns = r.need("turns")) {
    if (!turns->is_array()) {
      r.fail("invalid type: " + std::string(json_type_name(*turns)) + ", expected a sequence at `turns`");
    } else {
      for (const Json& item : *turns) {
        auto turn = turn_from(item);
        if (!turn) {
          // One bad turn makes the whole episode unreadable. The message names the path outwards,
          // for example "missing field `text` in `turns`", and the reads after the loop then do
          // nothing.
          r.fail(turn.error() + " in `turns`");
          break;
        }
        p.turns.push_back(std::move(*turn));
      }
    }
  }
  r.text("user_prompt", p.user_prompt);
  r.u32("version", p.version);
  r.i64("created_at", p.created_at);
  if (!r.ok()) return Fault(*r.fault());
  return p;
}

std::expected<PodcastSummary, std::string> summary_from(const Json& value) {
  StrictObject r(value, "a podcast summary object");
  PodcastSummary s;
  r.text("id", s.id);
  r.text("workspace_id", s.workspace_id);
  r.text("title", s.title);
  r.text("description", s.description);
  r.u64("turn_count", s.turn_count);
  r.i64("created_at", s.created_at);
  if (!r.ok()) return Fault(*r.fault());
  return s;
}

}  // namespace

// These spellings are the ones turn_from accepts; changing one here alone makes newly written
// turns unreadable.
std::string_view podcast_speaker_name(PodcastSpeaker speaker) {
  return speaker == PodcastSpeaker::expert ? "expert" : "host";
}

PodcastSummary podcast_summary_of(const Podcast& podcast) {
  // Filled by position: the order must follow the members of PodcastSummary, since swapping two
  // strings would still compile. The turn count is the size of the list, not the last index.
  return PodcastSummary{podcast.id,          podcast.workspace_id, podcast.title,
                        podcast.description, podcast.turns.size(), podcast.created_at};
}

// podcast_from requires every key written here, so a key renamed on one side alone makes the text
// unreadable.
Json podcast_to_json(const Podcast& podcast) {
  Json turns = Json::array();
  for (const PodcastTurn& t : podcast.turns) {
    Json turn = Json::object();
    turn["index"] = t.index;
    turn["speaker"] = podcast_speaker_name(t.speaker);
    turn["text"] = t.text;
    turns.push_back(std::move(turn));
  }
  Json out = Json::object();
  out["id"] = podcast.id;
  out["workspace_id"] = podcast.workspace_id;
  out["title"] = podcast.title;
  out["description"] = podcast.description;
  out["turns"] = std::move(turns);
  out["user_prompt"] = podcast.user_prompt;
  out["version"] = podcast.version;
  out["created_at"] = podcast.created_at;
  return out;
}

// Used for the index entries and for the podcast:complete event, so a changed key affects both
// summary_from and the event's listeners.
Json podcast_summary_to_json(const PodcastSummary& summary) {
  Json out = Json::object();
  out["id"] = summary.id;
  out["workspace_id"] = summary.workspace_id;
  out["title"] = summary.title;
  out["description"] = summary.description;
  out["turn_count"] = summary.turn_count;
  out["created_at"] = summary.created_at;
  return out;
}

Json podcast_index_to_json(const std::vector<PodcastSummary>& entries) {
  Json list = Json::array();
  // Without entries the list is still written, as an empty array, because the index reader treats
  // a missing key as a fault.
  for (const PodcastSummary& s : entries) list.push_back(podcast_summary_to_json(s));
  Json out = Json::object();
  out["podcasts"] = std::move(list);
  return out;
}

std::expected<Podcast, std::string> parse_podcast_json(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Fault(value.error());
  return podcast_from(*value);
}

std::expected<std::vector<PodcastSummary>, std::string> parse_podcast_index_json(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Fault(value.error());
  StrictObject r(*value, "an index object");
  std::vector<PodcastSummary> out;
  if (const Json* list = r.need("podcasts")) {
    if (!list->is_array()) {
      r.fail("invalid type: " + std::string(json_type_name(*list)) + ", expected a sequence at `podcasts`");
    } else {
      for (const Json& item : *list) {
        auto summary = summary_from(item);
        if (!summary) {
          // The entries read so far are dropped: the function returns either the complete list or
          // an error.
          r.fail(summary.error() + " in `podcasts`");
          break;
        }
        out.push_back(std::move(*summary));
      }
    }
  }
  if (!r.ok()) return Fault(*r.fault());
  return out;
}

}  // namespace tovik
