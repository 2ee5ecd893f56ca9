// The generation job against a loopback OpenAI-style server: its events in order, the saved episode,
// the timed "dialogue" announcement under a manual clock, cancellation, the failures that end it, and
// the grounding excerpts.
#include "podcast/job.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "llm/http_clients.hpp"
#include "llm/openai.hpp"
#include "podcast/store.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_podcast_model.hpp"
#include "workspace/file_rows.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// A clock the test moves by hand: the job's delay ends only when fire() is called (or it is stopped).
// Thread-safe.
class ManualDelay {
 public:
  // The callable holds a bare pointer to this object, so the ManualDelay must outlive the job that
  // was given it. In the fixture that holds because clock_ is a member and the tests join their
  // runner thread before the body ends.
  DelayWait waiter() {
    return [this](CancelToken& stop, std::chrono::milliseconds delay) { return wait(stop, delay); };
  }
  // fired_ is never reset, so firing is remembered: a wait that begins after this call returns
  // without blocking.
  void fire() {
    std::lock_guard lock(mutex_);
    fired_ = true;
    changed_.notify_all();
  }
  // Blocks until the job has asked for its delay; the delay it asked for.
  std::chrono::milliseconds wait_asked() {
    // asked_ stays set once the wait is over, so asking after the job has finished returns at
    // once. There is no timeout: if the job never asks for a delay, the test hangs here.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.has_value(); });
    return *asked_;
  }
  bool stopped() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }

 private:
  // Stands in for the real timer. It publishes the requested delay, then sleeps until fire() or
  // the stop token ends it, and returns true only when the delay ran out without being stopped.
  // The delay itself is never slept, so a 12 second wait costs the test no time.
  bool wait(CancelToken& stop, std::chrono::milliseconds delay) {
    {
      // This lock has a scope of its own because the cancel callback below takes the same mutex.
      // If the callback ran on this thread while mutex_ was still held, it would lock a
      // non-recursive mutex twice.
      std::lock_guard lock(mutex_);
      asked_ = delay;
      changed_.notify_all();
    }
    // Declared before the lock below, so it is destroyed after that lock is released. The guard's
    // destructor therefore never runs with mutex_ held, which a callback still in progress would
    // need.
    CancelCallbackGuard guard(stop, [this] {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return fired_ || stopped_; });
    // Stopping wins over firing. If both happen before this thread wakes, the result is false and
    // the delay does not count as run out.
    return fired_ && !stopped_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::milliseconds> asked_;  // guarded by mutex_
  bool fired_ = false;                              // guarded by mutex_
  bool stopped_ = false;                            // guarded by mutex_
};

// Two beats are enough to show numbering and order: they reach the dialogue request as "1. Hook"
// and "2. Numbers".
std::string good_outline() {
  return FakePodcastModel::outline_json(
      {{"Hook", "Why budgets matter"}, {"Numbers", "What the report says"}});
}

// The title becomes the saved episode's title, and the two turns are what the summary's turn_count
// of 2 is checked against.
std::string good_dialogue() {
  return FakePodcastModel::dialogue_json(
      "Budget Talk", "Two voices on the report.",
      {{"host", "So what is in the report?"}, {"expert", "Three things."}});
}

class PodcastJobTest : public ::testing::Test {
 protected:
  // The random suffix gives each test its own folder, so tests running at the same time do not
  // read each other's index or episodes.
  void SetUp() override {
    std::random_device rd;
    data_ = fs::temp_directory_path() / ("tovik-podcast-job-" + std::to_string(rd()));
    fs::create_directories(data_);
  }
  void TearDown() override { fs::remove_all(data_); }

  void add_chunks(const std::string& path, const std::vector<std::string>& texts) {
    add_chunks_in(data_, path, texts);
  }
  // Stores the texts as the indexed chunks of one file, numbered from 0 in the order given and
  // without a page. The ASSERT macros return only from this helper: after a failure here the test
  // body still runs on.
  void add_chunks_in(const fs::path& data, const std::string& path, const std::vector<std::string>& texts) {
    auto store = open_index_db(data);
    ASSERT_TRUE(store.has_value());
    std::vector<ChunkRow> rows;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      rows.push_back({path, "h", static_cast<std::int64_t>(i), std::nullopt, texts[i], {}});
    }
    FileRecord file{path,        "h", 1, 1, 1, static_cast<std::int64_t>(texts.size()), FileStatus::indexed,
                    std::nullopt};
    ASSERT_TRUE(replace_file_chunks(*store, file, rows).has_value());
  }

  PodcastJob job(PodcastGenerationOptions options = {}) {
    return job_into(events_, data_, std::move(options));
  }
  // Wires a job to the fixture's fake model and manual clock, with the sink and folder chosen by
  // the caller. The job keeps a plain pointer to the sink, so the sink must outlive the run. Jobs
  // built within one test share the same request id and the same cancel token, so cancelling that
  // token affects each of them.
  PodcastJob job_into(EventSink& events, const fs::path& data, PodcastGenerationOptions options = {}) {
    PodcastJob j;
    j.events = &events;
    j.request_tokens = tokens_;
    j.cancel = token_;
    j.request_id = "req-1";
    j.workspace_id = "ws-1";
    j.data_dir = data;
    j.provider = std::make_shared<OpenAiProvider>(model_.base_url(), "embed", "chat", "",
                                                  provider_http_client(), true);
    j.options = std::move(options);
    j.wait_delay = clock_.waiter();
    // The request is registered before the run starts. That lets a test cancel it through the map,
    // and gives meaning to the later checks that the finished job has taken its entry out.
    tokens_->insert(j.request_id, token_);
    return j;
  }

  std::vector<std::string> phases() const { return phases_of(events_); }
  // Flattens the events into one list: a progress event is shown by its phase, another event by
  // its own name. A single comparison then covers both the phases and the closing event, as in
  // "saving", "done", "podcast:complete".
  static std::vector<std::string> phases_of(const FakeEventSink& sink) {
    std::vector<std::string> out;
    for (const auto& e : sink.events()) {
      out.push_back(e.event == "podcast:progress" ? e.payload["phase"].get<std::string>() : e.event);
    }
    return out;
  }
  // Needs at least one recorded event, because back() on an empty list is undefined.
  Json last_payload() const { return events_.events().back().payload; }

  fs::path data_;
  FakePodcastModel model_;
  FakeEventSink events_;
  ManualDelay clock_;
  std::shared_ptr<ConcurrentMap<CancelTokenPtr>> tokens_ = std::make_shared<ConcurrentMap<CancelTokenPtr>>();
  CancelTokenPtr token_ = CancelToken::make();
};

TEST_F(PodcastJobTest, GeneratesSavesAndReportsInOrder) {
  add_chunks("/docs/report.md", {"  The budget grew.  ", "Costs fell."});
  // The outline comes inside a Markdown fence and the dialogue between two sentences of chatter,
  // so the job has to find the JSON within the reply instead of parsing the whole text.
  model_.answer_outline({"```json\n" + good_outline() + "\n```"});
  model_.answer_dialogue({"Sure! Here it is: " + good_dialogue() + " Hope you like it."});
  PodcastGenerationOptions options;
  // The surrounding spaces matter: the stored user_prompt is expected to keep them exactly.
  options.focus = "  budget  ";
  run_podcast_generation(job(options));

  // The clock is never fired in this test, so no "dialogue" phase appears even though the dialogue
  // request was made.
  EXPECT_EQ(phases(),
            (std::vector<std::string>{"preparing", "outline", "saving", "done", "podcast:complete"}));
  const auto all = events_.events();
  EXPECT_EQ(
      to_json_text(all[0].payload),
      R"({"request_id":"req-1","workspace_id":"ws-1","phase":"preparing","message":"Reading workspace…"})");
  EXPECT_EQ(all[1].payload["message"], "Drafting the outline\u2026");
  EXPECT_EQ(all[2].payload["message"], "Saving episode\u2026");
  EXPECT_EQ(all[3].payload["message"], "Episode ready.");
  const Json summary = last_payload()["podcast"];
  EXPECT_EQ(last_payload()["request_id"], "req-1");
  EXPECT_EQ(summary["title"], "Budget Talk");
  EXPECT_EQ(summary["turn_count"], 2);
  EXPECT_FALSE(tokens_->contains("req-1"));
  // The job is over by now, but the clock remembers the requested delay, so this returns at once.
  // The next check shows that the timer was ended by its stop token and not left waiting.
  EXPECT_EQ(clock_.wait_asked(), std::chrono::milliseconds(12'000));
  EXPECT_TRUE(clock_.stopped());

  auto stored = load_podcast(data_, summary["id"].get<std::string>());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->user_prompt, "  budget  ");
  EXPECT_EQ(stored->version, 1u);
  EXPECT_EQ(stored->workspace_id, "ws-1");
  // The summary sent in the event must be the one that the episode on disk would give, key for
  // key.
  EXPECT_EQ(to_json_text(podcast_summary_to_json(podcast_summary_of(*stored))), to_json_text(summary));

  // One request per pass: sent[0] is the outline and sent[1] the dialogue, with the user message
  // second in each. The excerpts show the chunk text trimmed, so "  The budget grew.  " becomes
  // "The budget grew.".
  const std::vector<Json> sent = model_.requests();
  ASSERT_EQ(sent.size(), 2u);
  const std::string excerpts = "[1] report.md\nThe budget grew.\n\n[2] report.md\nCosts fell.\n\n";
  EXPECT_EQ(sent[0]["messages"][1]["content"], podcast_outline_user_message(options, excerpts));
  EXPECT_NE(sent[1]["messages"][1]["content"].get<std::string>().find(
                "Outline:\n1. Hook \u2014 Why budgets matter\n2. Numbers \u2014 What the report says\n\n"),
            std::string::npos);
}

TEST_F(PodcastJobTest, DialogueIsAnnouncedOnceWhenTheClockRunsOutDuringThePasses) {
  add_chunks("/docs/a.md", {"text"});
  model_.answer_outline({good_outline()});
  model_.answer_dialogue({good_dialogue(), /*hold=*/true});
  // job() runs in the capture list, on the test's own thread, so the fixture is set up before the
  // runner starts. The lambda is mutable because the job is moved out of it.
  std::thread runner([this, j = job()]() mutable { run_podcast_generation(std::move(j)); });
  // The order of these steps makes the test deterministic. Two requests mean that the dialogue
  // call is open and held. Firing then lets the timer announce, and the third event proves that it
  // did. Releasing the reply earlier could let the passes end and stop the timer before the
  // announcement was made.
  model_.wait_for_requests(2);
  clock_.fire();
  events_.wait_for(3);
  model_.release();
  runner.join();
  EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "outline", "dialogue", "saving", "done",
                                                "podcast:complete"}));
  EXPECT_EQ(events_.events()[2].payload["message"], "Writing the dialogue\u2026");
}

TEST_F(PodcastJobTest, NoDialogueAnnouncementAfterThePassesEnd) {
  add_chunks("/docs/a.md", {"text"});
  model_.answer_outline({good_outline()});
  model_.answer_dialogue({good_dialogue()});
  run_podcast_generation(job());
  clock_.fire();  // too late: the timer was stopped with the passes
  EXPECT_EQ(phases(),
            (std::vector<std::string>{"preparing", "outline", "saving", "done", "podcast:complete"}));
}

TEST_F(PodcastJobTest, CancellingDuringTheOutlineEndsCancelledAndWritesNothing) {
  add_chunks("/docs/a.md", {"text"});
  model_.answer_outline({good_outline(), /*hold=*/true});
  std::thread runner([this, j = job()]() mutable { run_podcast_generation(std::move(j)); });
  // Waiting for the request makes sure that the cancel lands while the outline call is open, not
  // before it.
  model_.wait_for_requests(1);
  // Cancels through the shared map and not through token_ directly, so the entry is already gone
  // when the job finishes.
  if (auto token = tokens_->remove("req-1")) (*token)->cancel();
  runner.join();
  EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "outline", "podcast:error"}));
  EXPECT_EQ(to_json_text(last_payload()),
            R"({"request_id":"req-1","error":"operation cancelled","kind":"cancelled"})");
  EXPECT_TRUE(clock_.stopped());
  // The episode folder is not even created, so a cancelled run leaves nothing behind in the store.
  EXPECT_FALSE(fs::exists(data_ / "podcasts"));
}

TEST_F(PodcastJobTest, ACancelledTokenStopsBeforeTheOutlineCall) {
  add_chunks("/docs/a.md", {"text"});
  // With the token cancelled before the start, the "outline" phase is still announced, but the
  // model must receive no request at all.
  token_->cancel();
  run_podcast_generation(job());
  EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "outline", "podcast:error"}));
  EXPECT_EQ(last_payload()["kind"], "cancelled");
  EXPECT_TRUE(model_.requests().empty());
  EXPECT_FALSE(tokens_->contains("req-1"));
}

// Each row ends the job at a different depth: before the first request, after the outline, and
// after the dialogue. The last row still lists only "outline" because the clock is never fired.
// Its single turn holds nothing but spaces, which counts as no turn.
TEST_F(PodcastJobTest, FailuresEndInOneErrorEvent) {
  struct Case {
    std::string name;
    std::vector<std::string> chunks;
    std::string outline;
    std::string dialogue;
    std::vector<std::string> phases;
    std::string error;
  };
  const std::string prose(700, 'p');
  const Case cases[] = {
      {"no chunks",
       {},
       good_outline(),
       good_dialogue(),
       {"preparing", "podcast:error"},
       "no indexed content in this workspace yet \u2014 index the workspace first"},
      {"no beats",
       {"t"},
       R"({"beats":[]})",
       good_dialogue(),
       {"preparing", "outline", "podcast:error"},
       "the model returned no outline beats; try again with a more specific focus"},
      {"blank turns",
       {"t"},
       good_outline(),
       R"({"title":"x","turns":[{"speaker":"host","text":"  "}]})",
       {"preparing", "outline", "podcast:error"},
       "the model returned no dialogue turns; try regenerating"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and sink, so events and files from one cannot satisfy or spoil
    // the checks of the next. For "no chunks" the folder is not created beforehand, so the job
    // also has to cope with a data folder that does not exist.
    const fs::path data = data_ / c.name;
    FakeEventSink events;
    if (!c.chunks.empty()) add_chunks_in(data, "/docs/a.md", c.chunks);
    model_.answer_outline({c.outline});
    model_.answer_dialogue({c.dialogue});
    run_podcast_generation(job_into(events, data));
    EXPECT_EQ(phases_of(events), c.phases);
    const Json last = events.events().back().payload;
    EXPECT_EQ(last["error"], c.error);
    EXPECT_EQ(last["kind"], "other");
    // The next case registers the same request id again, so each run has to clear its own entry.
    EXPECT_FALSE(tokens_->contains("req-1"));
    EXPECT_FALSE(fs::exists(data / "podcasts"));
  }
}

TEST_F(PodcastJobTest, AnUnreadableOutlineQuotesTheReplyCut) {
  add_chunks("/docs/a.md", {"t"});
  // The 700 letters exceed the quoted limit by 100: the error shows 600 of them and then an
  // ellipsis. Only the start and end are compared, which leaves the JSON parser's own wording in
  // the middle free to change.
  model_.answer_outline({std::string(700, 'p')});
  run_podcast_generation(job());
  const std::string error = last_payload()["error"];
  EXPECT_TRUE(error.starts_with("could not parse outline JSON from the model: json: ")) << error;
  EXPECT_TRUE(error.ends_with("\n\nRaw output (truncated):\n" + std::string(600, 'p') + "\u2026")) << error;
}

TEST_F(PodcastJobTest, AProviderFailureIsReportedWithItsKind) {
  add_chunks("/docs/a.md", {"t"});
  model_.answer_outline({R"({"error":{"message":"overloaded"}})", false, {}, 503});
  run_podcast_generation(job());
  EXPECT_EQ(phases().back(), "podcast:error");
  // The provider's error kind has to survive to the event instead of being flattened to "other",
  // the kind that the job's own failures carry. Which kind a 503 maps to is not fixed here.
  EXPECT_NE(last_payload()["kind"], "other");
  EXPECT_FALSE(tokens_->contains("req-1"));
}

// A provider that fails in a way no real client should: by throwing.
class ThrowingProvider final : public ChatProvider {
 public:
  Status chat_stream(std::vector<ChatMessage>, CancelTokenPtr, StreamSender) override {
    throw std::runtime_error("boom");
  }
  Status ping() override { return {}; }
  std::string_view name() const override { return "throwing"; }
};

TEST_F(PodcastJobTest, AFaultInsideTheJobEndsAsAnErrorEvent) {
  add_chunks("/docs/a.md", {"t"});
  PodcastJob j = job();
  // Only the provider is swapped, after job() has filled in the rest, so the token entry and the
  // clock are the same as in the other tests.
  j.provider = std::make_shared<ThrowingProvider>();
  run_podcast_generation(std::move(j));
  EXPECT_EQ(phases(), (std::vector<std::string>{"preparing", "outline", "podcast:error"}));
  // The exception must not escape run_podcast_generation. Its text "boom" is put behind a fixed
  // prefix and sent as an ordinary error event, and the cleanup of token and timer still happens.
  EXPECT_EQ(to_json_text(last_payload()),
            R"({"request_id":"req-1","error":"podcast job failed: boom","kind":"other"})");
  EXPECT_FALSE(tokens_->contains("req-1"));
  EXPECT_TRUE(clock_.stopped());
}

// The id is built from path and text before either is moved into the chunk; moving them first
// would leave it built from emptied strings.
RetrievedChunk excerpt_chunk(std::string path, std::string text,
                             std::optional<std::int64_t> page = std::nullopt) {
  RetrievedChunk c;
  c.id = path + "#" + text.substr(0, 8);
  c.file_path = std::move(path);
  c.text = std::move(text);
  c.page = page;
  return c;
}

TEST(PodcastExcerptsTest, FortyChunksAndEighteenThousandCharacters) {
  std::vector<RetrievedChunk> fifty;
  // The chunks are tiny, so the count limit decides and not the size. Counting starts at 0, so
  // block 40 holds "c39".
  for (int i = 0; i < 50; ++i) fifty.push_back(excerpt_chunk("/d/n.md", "c" + std::to_string(i)));
  const std::string forty = build_podcast_excerpts(fifty, "");
  EXPECT_NE(forty.find("[40] n.md\nc39\n\n"), std::string::npos);
  EXPECT_EQ(forty.find("[41]"), std::string::npos);

  // One block is "[1] big.txt\n" (12) plus 5000 plus two newlines, 5014 characters. Three make
  // 15,042 and a fourth would make 20,056, past the limit of 18,000. The five chunks are copies
  // with one id, which does not merge them.
  const std::string big(5000, 'x');
  std::vector<RetrievedChunk> large(5, excerpt_chunk("/d/big.txt", big));
  const std::string three = build_podcast_excerpts(large, "");
  EXPECT_NE(three.find("[3] big.txt"), std::string::npos);
  EXPECT_EQ(three.find("[4]"), std::string::npos);

  // The first block is taken whole even when it alone exceeds the limit, so the excerpts are not
  // left empty. After it nothing more is added, not even the one-letter chunk.
  std::vector<RetrievedChunk> first_huge = {excerpt_chunk("/d/h.md", std::string(19'000, 'h')),
                                            excerpt_chunk("/d/s.md", "s")};
  EXPECT_EQ(build_podcast_excerpts(first_huge, ""), "[1] h.md\n" + std::string(19'000, 'h') + "\n\n");

  // Blank and dot-leader chunks give no block and take no number.
  std::vector<RetrievedChunk> pages = {excerpt_chunk("/a/x.md", " one "), excerpt_chunk("/a/y.md", "   "),
                                       excerpt_chunk("/r/report.pdf", "p", 7),
                                       excerpt_chunk("/r/toc.pdf", "Contents . . . . . . . . 3", 2),
                                       excerpt_chunk("noslash", "z")};
  // Three of the five chunks remain and are numbered without gaps. A page is shown only where
  // there is one, and a path without a slash serves as its own name.
  EXPECT_EQ(build_podcast_excerpts(pages, ""),
            "[1] x.md\none\n\n[2] report.pdf (page 7)\np\n\n[3] noslash\nz\n\n");
  EXPECT_EQ(build_podcast_excerpts({}, ""), "");
}

TEST(PodcastExcerptsTest, EveryFileTakesTurnsAndTheFocusComesFirst) {
  // A long first file of 90 sections, then five short files of two chunks each; the fifth is about
  // descaling kettles.
  std::vector<RetrievedChunk> chunks;
  // Taken in plain order, the first 40 chunks would all come from a.md and the short files would
  // never appear.
  for (int i = 0; i < 90; ++i) chunks.push_back(excerpt_chunk("/w/a.md", "Section " + std::to_string(i)));
  for (char f : std::string("bcdef")) {
    for (int i = 0; i < 2; ++i) {
      chunks.push_back(excerpt_chunk(std::string("/w/") + f + ".md",
                                     f == 'e' ? "Descaling the kettle, part " + std::to_string(i)
                                              : std::string(1, f) + " notes " + std::to_string(i)));
    }
  }
  struct Case {
    const char* name;
    std::string focus;
    std::string want_start;
    std::size_t want_blocks;
  };
  // Without a focus the files alternate, one chunk each. With "kettle descaling" both chunks of
  // e.md move to the front, although that file comes fifth and the focus words stand in another
  // order than in its text.
  const Case cases[] = {
      {"turns", "", "[1] a.md\nSection 0\n\n[2] b.md\nb notes 0\n\n[3] c.md\nc notes 0\n\n", 40},
      {"focus", "kettle descaling",
       "[1] e.md\nDescaling the kettle, part 0\n\n[2] e.md\nDescaling the kettle, part 1\n\n[3] "
       "a.md\nSection 0\n\n",
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string excerpts = build_podcast_excerpts(chunks, c.focus);
    EXPECT_TRUE(excerpts.starts_with(c.want_start)) << excerpts.substr(0, 200);
    // Finding "[40] " but not "[41] " pins the number of blocks exactly.
    EXPECT_NE(excerpts.find("[" + std::to_string(c.want_blocks) + "] "), std::string::npos);
    EXPECT_EQ(excerpts.find("[" + std::to_string(c.want_blocks + 1) + "] "), std::string::npos);
    // Matching "] " before the name and a newline after it finds a block heading, not a mention
    // inside some chunk's text.
    for (char f : std::string("abcdef")) {
      EXPECT_NE(excerpts.find(std::string("] ") + f + ".md\n"), std::string::npos) << f;
    }
  }
}

}  // namespace
}  // namespace tovik
