// Slide jobs on worker threads, paced by a completion channel of three, each fed by the ranker thread.
#include "slides/slide_scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include "core/channel.hpp"
#include "slides/content_pass.hpp"
#include "slides/generator.hpp"

namespace tovik {
namespace {

using Completion = std::pair<std::size_t, Slide>;

// What the ranker hands one slide job.
struct Ranked {
  std::string excerpts;
  std::size_t citation_count = 0;  // the deck's list once this slide's passages are in it
};

// One slide job: takes its numbered excerpts from the ranker, writes the slide and always sends exactly
// one completion, so the scheduler's count of jobs in flight stays true whatever happens inside.
void slide_job(std::size_t i, std::shared_future<Ranked> ranked, const SlidePlan& plan,
               const SlideGenerationOptions& options, const std::shared_ptr<ChatProvider>& provider,
               const CancelTokenPtr& token, Sender<Completion> done) {
  Slide slide;
  try {
    const Ranked& r = ranked.get();
    slide = write_slide_content(provider, r.excerpts, r.citation_count, i, plan, options, token);
  } catch (const std::exception& e) {
    slide = failed_slide_placeholder("s-" + std::to_string(i) + "-" + new_hex_id(),
                                     SlideLayout::title_and_content,
                                     std::string("model call failed: ") + e.what());
  }
  done.send(Completion{i, std::move(slide)});
}

}  // namespace

ContentPassResult run_content_pass(const ChunkCorpus& corpus, const std::vector<SlidePlan>& plan,
                                   std::vector<DeckCitation> citations, const SlideGenerationOptions& options,
                                   const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token,
                                   const std::function<void(const Slide&)>& on_ready) {
  ContentPassResult result;
  std::vector<SlideSlot> slots = empty_slide_slots(plan.size());
  // Ranking a slide scans every row, so one thread ranks the slides in plan order ahead of their jobs
  // and the scans overlap the model calls instead of delaying them. It alone numbers the excerpts, in
  // plan order, so the numbers do not depend on which job ends first.
  std::vector<std::promise<Ranked>> ranked(plan.size());
  std::vector<std::shared_future<Ranked>> excerpts;
  for (auto& promise : ranked) excerpts.push_back(promise.get_future().share());
  std::atomic<bool> stop_ranking{false};
  SlideNumbering numbering(std::move(citations), plan.size());
  std::jthread ranker([&] {
    for (std::size_t i = 0; i < plan.size(); ++i) {
      if (stop_ranking.load() || token->is_cancelled()) {
        ranked[i].set_value(Ranked{{}, numbering.citations().size()});
        continue;
      }
      try {
        std::string text = numbering.next(corpus, pick_rows_for_slide(corpus, plan[i]));
        ranked[i].set_value(Ranked{std::move(text), numbering.citations().size()});
      } catch (...) {
        ranked[i].set_exception(std::current_exception());
      }
    }
  });
  auto [done_tx, done_rx] = make_channel<Completion>(kMaxSlideJobsInFlight);
  std::vector<std::jthread> workers;
  std::size_t next = 0;
  std::size_t in_flight = 0;
  auto start_next = [&] {
    const std::size_t i = next++;
    ++in_flight;
    try {
      workers.emplace_back(slide_job, i, excerpts[i], std::cref(plan[i]), std::cref(options),
                           std::cref(provider), std::cref(token), done_tx);
    } catch (const std::system_error&) {
      // No thread to be had: the job runs here instead, which only costs its concurrency.
      slide_job(i, excerpts[i], plan[i], options, provider, token, done_tx);
    }
  };

  while (in_flight < kMaxSlideJobsInFlight && next < plan.size()) start_next();
  while (in_flight > 0) {
    std::optional<Completion> completed = done_rx.recv();
    if (!completed) break;  // cannot happen while this function holds done_tx
    --in_flight;
    slots[completed->first] = completed->second;
    on_ready(completed->second);
    if (token->is_cancelled()) {
      result.stopped = true;
    } else if (next < plan.size()) {
      start_next();
    }
  }
  workers.clear();           // joins; every job has sent its completion already
  stop_ranking.store(true);  // no job will start any more; the ranker skips the rest
  ranker.join();
  // The ranker may have numbered passages for slides that never started (after a cancellation); the
  // list ends with the last started slide's.
  result.citations = numbering.citations();
  if (next > 0) {
    try {
      result.citations.resize(std::min(result.citations.size(), excerpts[next - 1].get().citation_count));
    } catch (...) {
      // That slide became a placeholder; the whole list is kept.
    }
  }

  result.slides = collect_slide_results(std::move(slots));
  for (std::size_t i = 0; i < result.slides.size(); ++i) result.slides[i].index = i;
  return result;
}

}  // namespace tovik
