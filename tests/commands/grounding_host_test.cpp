// What generated decks and episodes are grounded on, through the real veldaquist-host: a workspace of six
// Markdown files whose first is long (90 sections) and the rest short, and a fake model that cites the
// numbers written in each slide's own excerpts. The deck and the episode must draw on most files, a
// focus must bring its files in, and every slide citation must name the passage the model cited.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "support/fake_slide_chat.hpp"
#include "support/harness/host_harness.hpp"

namespace tovik {
namespace {

// The short files, in the listing's order after the long manual a_manual.md.
const std::vector<std::pair<std::string, std::string>> kShortFiles = {
    {"b_garden.md", "# Garden\n\nWater the tomato beds at dawn and mulch them against the summer heat.\n"},
    {"c_printer.md", "# Printer\n\nReplace the toner cartridge when the status lamp blinks amber.\n"},
    {"d_router.md", "# Router\n\nReboot the router and renew the lease when the uplink drops.\n"},
    {"e_kettle.md",
     "# Kettle\n\nDescaling the kettle: fill it with citric acid solution, boil, rinse twice.\n"},
    {"f_bicycle.md",
     "# Bicycle\n\nAdjust the derailleur until the bicycle chain runs quietly on every sprocket.\n"},
};

// Builds a file that far outweighs the five short ones: 90 sections of 12 sentences are 1080
// sentences and more than 70,000 characters. Excerpts taken simply from the top of the listing
// would stay inside it. Each sentence carries its section and step, such as "Step 7.3", so
// passages from different sections differ in their text.
std::string long_manual() {
  std::string text = "# Widget assembly manual\n\n";
  for (int i = 1; i <= 90; ++i) {
    text += "## Section " + std::to_string(i) + "\n\n";
    for (int p = 0; p < 12; ++p) {
      text += "Step " + std::to_string(i) + "." + std::to_string(p) + " fastens panel " + std::to_string(p) +
              " of the widget frame with the long screws. ";
    }
    text += "\n\n";
  }
  return text;
}

struct Entry {
  std::uint64_t n = 0;  // 0: shown without a number
  std::string file;
  std::string text;
};

// The entries of an excerpt block: a header line "[n] {file}" (or "{file}") with an optional
// " (page p)", then the text up to the blank line before the next header.
std::vector<Entry> parse_entries(const std::string& block) {
  // Group 1 is the number and may be missing, group 2 is the file name; the page is matched but
  // not kept. A header counts only at the start of the block or after a blank line, so a file name
  // inside a paragraph is not taken for one. The name pattern covers just lowercase letters and
  // underscores before .md, which fits the files written here.
  static const std::regex header(R"((?:^|\n\n)(?:\[(\d+)\] )?([a-z_]+\.md)(?: \(page \d+\))?\n)");
  std::vector<Entry> out;
  std::vector<std::size_t> ends;
  for (auto it = std::sregex_iterator(block.begin(), block.end(), header); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // An entry's text is known only when the next header turns up. The match of that header
    // includes the blank line before it, so its position is where the text ends. In "[1]
    // a_x.md\nfoo\n\n[2] b.md\nbar" the first header takes 11 characters, the second match starts
    // at 14, and the text between them is "foo".
    if (!out.empty())
      out.back().text = block.substr(ends.back(), static_cast<std::size_t>(m.position(0)) - ends.back());
    out.push_back(Entry{m[1].matched ? std::stoull(m[1].str()) : 0, m[2].str(), ""});
    ends.push_back(static_cast<std::size_t>(m.position(0) + m.length(0)));
  }
  if (!out.empty()) {
    // No header follows the last entry, so its text runs to the end of the block and the trailing
    // newlines are removed by hand.
    std::string rest = block.substr(ends.back());
    while (rest.ends_with('\n')) rest.pop_back();
    out.back().text = rest;
  }
  return out;
}

// Returns the text after the first `from` up to the next `to`: "Slide #4 of the deck." gives "4".
// Without `from` the result is empty, which parse_entries turns into no entries, so the tests'
// minimum counts fail. Without `to` it is the whole rest of the text.
std::string between(const std::string& text, std::string_view from, std::string_view to) {
  const std::size_t start = text.find(from);
  if (start == std::string::npos) return "";
  const std::size_t end = text.find(to, start + from.size());
  return text.substr(start + from.size(),
                     end == std::string::npos ? std::string::npos : end - start - from.size());
}

// This helper and the next rely on the order of the messages: the system prompt first, then the
// user message that holds the excerpts.
std::string system_of(const Json& body) {
  return body["messages"][0]["content"].get<std::string>();
}
std::string user_of(const Json& body) {
  return body["messages"][1]["content"].get<std::string>();
}

// Many passages of one file count once, so the long manual adds no more to the size than a short
// file.
std::set<std::string> files_of(const std::vector<Entry>& entries) {
  std::set<std::string> out;
  for (const Entry& e : entries) out.insert(e.file);
  return out;
}

std::string file_name(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
  // whole.
  return path.substr(path.find_last_of('/') + 1);
}

// The host process sends its model requests to chat_, and answer() picks a reply by the kind of
// prompt. For a slide, slide_reply cites entries from the excerpts it was sent and keeps them in
// cited_. The tests then read the stored deck and compare its citations with what was kept, so the
// numbers are followed from the prompt to the file on disk. Each test gets a fresh host and a
// newly indexed workspace.
class GroundingHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.write_doc("a_manual.md", long_manual());
    for (const auto& [name, text] : kShortFiles) home_.write_doc(name, text);
    Settings settings = settings_default();
    settings.providers.openai_compat.base_url = chat_.base_url();
    settings.providers.openai_compat.chat_model = "compat-chat";
    settings.active_chat_provider = "openai_compat";
    settings.onboarded = true;
    // Set before the host starts, so that a script is in place for its first request. The script
    // runs while the test's own thread goes on, which is why cited_ is shared under mutex_.
    chat_.set_script(
        [this](SlidePrompt prompt, const Json& body, std::size_t) { return answer(prompt, body); });
    host_ = home_.start(TOVIK_HOST_PROGRAM, settings);
    ASSERT_NE(host_, nullptr);
    // full_context retrieval needs no embeddings, so the fake server has to answer chat prompts
    // only.
    ASSERT_TRUE(
        create_host_workspace(*host_, "Manuals", home_.docs(), {{"retrieval_mode", "full_context"}}, ws_));
    // The mark is taken before the call that causes the event. The wait looks from there on, so it
    // finds an event that arrives before the wait begins and does not mistake an older one for it.
    const std::size_t mark = host_->events().size();
    ASSERT_TRUE(index_host_workspace(*host_, ws_.id));
    ASSERT_FALSE(host_->wait_for_event("indexing:complete", mark).is_null());
  }
  void TearDown() override { chat_.release_all(); }

  SlideChatAnswer answer(SlidePrompt prompt, const Json& body) {
    switch (prompt) {
      case SlidePrompt::outline:
        return {200, outline_reply(), false};
      case SlidePrompt::slide:
        return {200, slide_reply(user_of(body)), false};
      case SlidePrompt::imagery:
        return {200, R"({"entries":[]})", false};
      case SlidePrompt::other:
        break;
    }
    // The fake recognizes only the prompts for slides. Those for episodes arrive as `other` and
    // are told apart by how their system prompt begins.
    const std::string system = system_of(body);
    if (system.starts_with("You are a podcast producer")) {
      return {200, R"({"beats":[{"heading":"Hook","note":"What the manuals share"}]})", false};
    }
    if (system.starts_with("You are scripting a two-host podcast")) {
      return {
          200,
          R"({"title":"Manuals","description":"A tour.","turns":[{"speaker":"host","text":"What is in them?"},)"
          R"({"speaker":"expert","text":"Kettles, bicycles and a widget."}]})",
          false};
    }
    // A prompt nobody expected gets a server error and not a plausible reply, so it does not pass
    // for an answer.
    return {500, "", false};
  }

  // Slide 0 is the title, 1 to 4 are content and 5 is the closing. The tests depend on these
  // positions: the deck test expects 6 slides and counts citations on 1 to 4, and the regeneration
  // test picks 3, "Home network", to go with its hint about the router.
  static std::string outline_reply() {
    Json slides = Json::array();
    const std::vector<std::pair<std::string, std::string>> plan = {
        {"Manuals at a glance", "title_slide"},   {"Kettle care", "title_and_content"},
        {"Bicycle upkeep", "title_and_content"},  {"Home network", "title_and_content"},
        {"Widget assembly", "title_and_content"}, {"Takeaways", "closing"}};
    for (const auto& [title, layout] : plan) {
      slides.push_back({{"title", title},
                        {"layout_hint", layout},
                        {"intent", "Cover " + title},
                        {"topics", Json::array({title})}});
    }
    return Json{{"title", "Household manuals"}, {"slides", slides}}.dump();
  }

  // Cites the first two numbered entries of the slide's own excerpts and remembers what they showed.
  std::string slide_reply(const std::string& user) {
    // The prompt counts slides from 1 and the stored deck from 0: "Slide #4 of the deck." becomes
    // position 3, the key used in cited_.
    const std::size_t position = std::stoul(between(user, "Slide #", " of the deck.")) - 1;
    const std::vector<Entry> entries =
        parse_entries(between(user, "Grounding excerpts (cite by the number in each excerpt's header):\n\n",
                              "\n\nReturn the slide JSON now."));
    Json cited = Json::array();
    std::vector<Entry> shown;
    for (const Entry& e : entries) {
      // An entry shown without a number cannot be cited, so it is passed over; after two entries
      // the rest are ignored.
      if (e.n == 0 || shown.size() == 2) continue;
      cited.push_back(e.n);
      shown.push_back(e);
    }
    {
      std::lock_guard lock(mutex_);
      // Assigning replaces what an earlier request left for this position, so a regenerated slide
      // is checked against its new excerpts.
      cited_[position] = shown;
    }
    return Json{{"title", "Slide " + std::to_string(position + 1)},
                {"blocks", Json::array({{{"kind", "paragraph"}, {"text", "From the manuals."}}})},
                {"speaker_notes", "Said aloud"},
                {"citations", cited}}
        .dump();
  }

  // Generates a deck with `focus` and returns the stored deck.
  Json generate_deck(const std::string& focus) {
    {
      std::lock_guard lock(mutex_);
      // Drops what the previous deck's slides cited, so the checks cannot compare the new deck
      // with old entries.
      cited_.clear();
    }
    const std::size_t mark = host_->events().size();
    Json started = call_with_args(*host_, "slides_generate",
                                  {{"workspace_id", ws_.id}, {"options", {{"focus", focus}}}});
    EXPECT_EQ(started["ok"], true) << to_json_text(started);
    EXPECT_FALSE(host_->wait_for_event("slides:complete", mark).is_null());
    last_deck_id_ = started["result"]["deck_id"];
    // Read from the workspace's folder after slides:complete, so the checks apply to the stored
    // deck and not to an event's payload.
    return Json::parse(read_text(ws_.data_dir / "slides" / (last_deck_id_ + ".json")));
  }

  // The excerpts of the last request of the given kind.
  std::vector<Entry> last_excerpts(SlidePrompt prompt, std::string_view from, std::string_view to) const {
    std::vector<Entry> out;
    // The server keeps the requests of earlier decks too. Each match overwrites the one before, so
    // the second case of the deck test sees its own outline and not the first one's.
    for (const auto& [p, body] : chat_.requests()) {
      if (p == prompt) out = parse_entries(between(user_of(body), from, to));
    }
    return out;
  }

  // Checks that each citation of slide `s` of the stored `deck` is the passage the model cited for it;
  // the number of its citations.
  std::size_t expect_cited_passages(const Json& deck, std::size_t s) {
    // Held for the whole check because `shown` refers into cited_, which the server's script also
    // writes.
    std::lock_guard lock(mutex_);
    const Json& slide = deck["slides"][s];
    // A slide for which nothing was recorded gets an empty list here, and must then have no
    // citations in the deck either.
    const std::vector<Entry>& shown = cited_[s];
    EXPECT_EQ(slide["citations"].size(), shown.size());
    // Bounded by both lists, because a failed EXPECT on their sizes does not stop the function.
    for (std::size_t k = 0; k < shown.size() && k < slide["citations"].size(); ++k) {
      const std::uint64_t position = slide["citations"][k];
      // A slide stores positions in the deck's citation list, counted from 0, while the excerpts
      // are numbered from 1: a passage cited as [5] must be stored as position 4.
      EXPECT_EQ(position + 1, shown[k].n);
      const Json& citation = deck["citations"][position];
      EXPECT_EQ(file_name(citation["file_path"]), shown[k].file);
      std::string snippet = citation["snippet"];
      // A shortened snippet ends in an ellipsis, which takes three bytes in UTF-8, so the string
      // is cut by the mark's size and not by one character. What is left must be the beginning of
      // the passage the model saw.
      if (snippet.ends_with("\u2026")) snippet.resize(snippet.size() - std::string("\u2026").size());
      EXPECT_TRUE(shown[k].text.starts_with(snippet)) << snippet << "\n---\n" << shown[k].text;
    }
    return slide["citations"].size();
  }

  HostHome home_;
  FakeSlideChatServer chat_;
  std::unique_ptr<HostProcess> host_;  // after the server: the host ends before it and the folder go
  HostWorkspace ws_;
  std::string last_deck_id_;
  std::mutex mutex_;
  std::map<std::size_t, std::vector<Entry>> cited_;  // guarded by mutex_; slide position to cited entries
};

TEST_F(GroundingHostTest, DecksDrawOnEveryFileFollowTheFocusAndCiteThePassagesTheModelCited) {
  struct Case {
    const char* name;
    std::string focus;
    std::vector<std::string> must_cite;
  };
  const Case cases[] = {
      {"no focus", "", {}},
      {"a focus on two later files",
       "Descaling the kettle and the bicycle derailleur",
       {"e_kettle.md", "f_bicycle.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json deck = generate_deck(c.focus);
    std::set<std::string> cited_files;
    for (const Json& citation : deck["citations"]) cited_files.insert(file_name(citation["file_path"]));
    const std::vector<Entry> outline =
        last_excerpts(SlidePrompt::outline, "Grounding excerpts:\n\n", "\n\nReturn the outline JSON now.");
    const std::set<std::string> outline_files = files_of(outline);
    // The focus's files lead the outline's excerpts.
    ASSERT_GE(outline.size(), c.must_cite.size());
    // The focus names the kettle before the bicycle, and the excerpts are expected in that order.
    // Without a focus must_cite is empty and this loop checks nothing.
    for (std::size_t i = 0; i < c.must_cite.size(); ++i) EXPECT_EQ(outline[i].file, c.must_cite[i]);
    // Four of the six files, so at least three of the short ones have to appear beside the long
    // manual.
    EXPECT_GE(cited_files.size(), 4u);
    EXPECT_GE(outline_files.size(), 4u);
    for (const std::string& file : c.must_cite) EXPECT_TRUE(cited_files.contains(file)) << file;
    EXPECT_LE(deck["citations"].size(), 50u);

    // Every slide citation names the passage the model cited under that number.
    std::size_t content_with_citation = 0;
    ASSERT_EQ(deck["slides"].size(), 6u);
    for (std::size_t s = 0; s < 6; ++s) {
      SCOPED_TRACE("slide " + std::to_string(s));
      const std::size_t cited = expect_cited_passages(deck, s);
      // The title slide and the closing slide, at 0 and 5, are left out of the count. Of the four
      // content slides in between, three must carry a citation.
      if (s > 0 && s < 5 && cited > 0) ++content_with_citation;
    }
    EXPECT_GE(content_with_citation, 3u);
    std::printf(
        "[ figures  ] %s: deck cites %zu of 6 files (%zu citations), outline excerpts from %zu files, "
        "%zu of 4 content slides cited\n",
        c.name, cited_files.size(), deck["citations"].size(), outline_files.size(), content_with_citation);
  }
}

// Regenerating one slide adds to a citation list that all slides share. The test checks the new
// slide against its own excerpts and then that the rest of the deck still means what it did.
TEST_F(GroundingHostTest, ARegeneratedSlideCitesThePassagesTheModelCited) {
  const Json before = generate_deck("");
  const std::size_t mark = host_->events().size();
  Json started = call_with_args(*host_, "slides_regenerate_slide",
                                {{"workspace_id", ws_.id},
                                 {"deck_id", last_deck_id_},
                                 {"slide_id", before["slides"][3]["id"]},
                                 {"hint", "Reboot the router and renew the lease when the uplink drops"}});
  ASSERT_EQ(started["ok"], true) << to_json_text(started);
  ASSERT_FALSE(host_->wait_for_event("slides:slide_ready", mark).is_null());
  const Json after = Json::parse(read_text(ws_.data_dir / "slides" / (last_deck_id_ + ".json")));
  // Asks for more than zero because the comparison would also hold if neither the model nor the
  // slide had cited anything.
  EXPECT_GT(expect_cited_passages(after, 3), 0u);
  // The list only grows: every earlier citation keeps its place.
  ASSERT_GE(after["citations"].size(), before["citations"].size());
  EXPECT_LE(after["citations"].size(), 50u);
  // Slides refer to citations by position, so an entry that moved or changed would make an
  // untouched slide point to another passage.
  for (std::size_t i = 0; i < before["citations"].size(); ++i)
    EXPECT_EQ(after["citations"][i], before["citations"][i]);
  EXPECT_EQ(after["slides"][2], before["slides"][2]);
}

TEST_F(GroundingHostTest, EpisodesDrawOnEveryFile) {
  const std::size_t mark = host_->events().size();
  Json started = call_with_args(*host_, "generate_podcast", {{"workspace_id", ws_.id}});
  ASSERT_EQ(started["ok"], true) << to_json_text(started);
  ASSERT_FALSE(host_->wait_for_event("podcast:complete", mark).is_null());
  // Both sets stay empty if their prompt is never sent, and the minimum of four files then fails.
  // The outline and the dialogue are checked apart because each request carries excerpts of its
  // own.
  std::set<std::string> outline_files;
  std::set<std::string> dialogue_files;
  for (const auto& [prompt, body] : chat_.requests()) {
    const std::string system = system_of(body);
    if (system.starts_with("You are a podcast producer"))
      outline_files = files_of(
          parse_entries(between(user_of(body), "Grounding excerpts:\n\n", "\n\nReturn the outline")));
    if (system.starts_with("You are scripting a two-host podcast"))
      dialogue_files = files_of(
          parse_entries(between(user_of(body), "Grounding excerpts:\n\n", "\n\nReturn the dialogue")));
  }
  EXPECT_GE(outline_files.size(), 4u);
  EXPECT_GE(dialogue_files.size(), 4u);
  std::printf("[ figures  ] episode: outline excerpts from %zu of 6 files, dialogue excerpts from %zu\n",
              outline_files.size(), dialogue_files.size());
}

}  // namespace
}  // namespace tovik
