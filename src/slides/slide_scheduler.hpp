// The content pass of a whole deck: one slide job per planned slide, at most three in flight, each
// finished slide handed on in completion order, the deck's slides kept in plan order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/cancel.hpp"
#include "llm/provider.hpp"
#include "slides/deck.hpp"
#include "slides/excerpts.hpp"
#include "slides/outline_plan.hpp"

namespace tovik {

inline constexpr std::size_t kMaxSlideJobsInFlight = 3;

struct ContentPassResult {
  std::vector<Slide> slides;            // plan order, each index equal to its position
  std::vector<DeckCitation> citations;  // the deck's list with the started slides' passages added
  bool stopped = false;                 // cancellation was seen between slide jobs
};

// Runs the slide jobs on threads of their own and calls `on_ready` on the calling thread for each
// finished slide, in completion order. A ranker thread picks each slide's excerpts ahead of its job and
// numbers them against `citations` in plan order (SlideNumbering), so the numbers do not depend on which
// job ends first. After a completion that finds the token cancelled no further job starts; slides never
// started become placeholders. `corpus` and `provider` must outlive the call; every thread it starts is
// joined before it returns.
ContentPassResult run_content_pass(const ChunkCorpus& corpus, const std::vector<SlidePlan>& plan,
                                   std::vector<DeckCitation> citations, const SlideGenerationOptions& options,
                                   const std::shared_ptr<ChatProvider>& provider, const CancelTokenPtr& token,
                                   const std::function<void(const Slide&)>& on_ready);

}  // namespace tovik
