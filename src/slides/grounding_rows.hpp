// Which chunk rows ground a deck or an episode, and in what order: rows matching the user's focus first,
// then the files taking turns, so that a workspace is seen through all of its files and not through
// the first one alone; which rows carry nothing to ground on (blank, punctuation, dot leaders); and the
// text an excerpt takes from a row (without rulers).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/index_db.hpp"

namespace tovik {

struct ChunkCorpus;

// What a row scores for a topic or focus that its file path contains whole.
inline constexpr std::size_t kPathMatchBonus = 5;

// True when a row's text gives no excerpt: it is blank once trimmed; or fewer than a third of its
// non-space characters are letters or digits (mostly punctuation); or at least a fifth of them stand in
// dot leaders, runs of three or more dots ('.', '·', '․', '‥', '…'; the last two count as two and three)
// with at most one space between neighbours, as in a table of contents' ". . . . ." or "......" lines.
bool is_filler_text(std::string_view text);

// A row's text as an excerpt carries it: rulers left out, that is every run of three or more of the same
// character that is neither a letter, a digit nor white space ("~~~~", "-----", "====", "***"), with a
// line that held nothing else dropped whole; title-page lines left out (a copyright notice, a lone
// "Release 2.4" or "Version 1.0", a line of at most five words holding an e-mail address); then
// trimmed. Empty when the rest is filler (above).
std::string excerpt_text(std::string_view text);

// The Unicode lower-case mapping used for matching, with a cheap path for ASCII text (most rows).
std::string lower_for_matching(std::string_view text);

// The positions of the rows a grounding block examines, in order, at most `max_examined` of them.
// Rows whose lower-cased text or path match the trimmed, lower-cased focus come first: scored as a
// slide topic scores them (one point per distinct focus word of four or more characters that the text
// contains, five more when the path contains the whole focus), highest first. Then the rest, files
// taking turns: the first row of every file, files in list order (the listing orders them by path),
// then every file's second row, and so on, each file's rows in list order. Equal scores keep that turn
// order. Without a focus, or when nothing matches it, the order is the turns alone. Deterministic.
std::vector<std::size_t> grounding_row_order(const std::vector<RetrievedChunk>& rows, std::string_view focus,
                                             std::size_t max_examined);
// The same over rows already lower-cased once for the job.
std::vector<std::size_t> grounding_row_order(const ChunkCorpus& corpus, std::string_view focus,
                                             std::size_t max_examined);

}  // namespace tovik
