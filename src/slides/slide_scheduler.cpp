// Slide jobs on worker threads, paced by a completion channel of three.
#include "slides/slide_scheduler.hpp"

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

// One slide job: takes its excerpts from the ranker, writes the slide and always sends exactly one
// completion, so the scheduler's count of jobs in flight stays true whatever happens inside.
void slide_job(std::size_t i, std::shared_future<std::string> excerpts, std::size_t citation_count,
               const SlidePlan& plan, const SlideGenerationOptions& options,
               const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token,
               Sender<Completion> done) {
  Slide slide;
  try {
    slide = write_slide_content(provider, excerpts.get(), citation_count, i, plan, options, token);
  } catch (const std::exception& e) {
    slide = failed_slide_placeholder("s-" + std::to_string(i) + "-" + new_hex_id(),
                                     SlideLayout::title_and_content,
                                     std::string("model call failed: ") + e.what());
  }
  done.send(Completion{i, std::move(slide)});
}

}  // namespace

ContentPassResult run_content_pass(const ChunkCorpus& corpus, const std::vector<SlidePlan>& plan,
                                   const std::vector<DeckCitation>& citations,
                                   const SlideGenerationOptions& options,
                                   const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token,
                                   const std::function<void(const Slide&)>& on_ready) {
  ContentPassResult result;
  std::vector<SlideSlot> slots = empty_slide_slots(plan.size());
  // Ranking a slide scans every row, so one thread ranks the slides in plan order ahead of their jobs
  // and the scans overlap the model calls instead of delaying them.
  std::vector<std::promise<std::string>> ranked(plan.size());
  std::vector<std::shared_future<std::string>> excerpts;
  for (auto& promise : ranked) excerpts.push_back(promise.get_future().share());
  std::atomic<bool> stop_ranking{false};
  std::jthread ranker([&] {
    for (std::size_t i = 0; i < plan.size(); ++i) {
      if (stop_ranking.load() || token->is_cancelled()) {
        ranked[i].set_value({});
        continue;
      }
      try {
        ExcerptNumbers numbers(citations);
        ranked[i].set_value(rank_excerpts_for_slide(corpus, plan[i], numbers));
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
      workers.emplace_back(slide_job, i, excerpts[i], citations.size(), std::cref(plan[i]),
                           std::cref(options), std::cref(provider), std::cref(token), done_tx);
    } catch (const std::system_error&) {
      // No thread to be had: the job runs here instead, which only costs its concurrency.
      slide_job(i, excerpts[i], citations.size(), plan[i], options, provider, token, done_tx);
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

  result.slides = collect_slide_results(std::move(slots));
  for (std::size_t i = 0; i < result.slides.size(); ++i) result.slides[i].index = i;
  return result;
}

}  // namespace tovik
