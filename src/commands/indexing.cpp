// The indexing commands: read the argument record, run or cancel the job, answer JSON.
#include "commands/indexing.hpp"

#include <future>
#include <initializer_list>
#include <string_view>

#include "indexer/index_job.hpp"

namespace tovik {
namespace commands::indexing {
namespace {

// The positional form [v1, v2, ...] read as the object of the record's keys in order.
Json positional_to_object(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_array()) return value;
  Json out = Json::object();
  std::size_t i = 0;
  for (std::string_view key : keys) {
    if (i < value.size()) out[std::string(key)] = value[i];
    ++i;
  }
  return out;
}

}  // namespace

std::expected<void, std::string> read_args(const Json& value, IndexWorkspaceArgs& out) {
  const Json record = positional_to_object(value, {"id", "force_reindex"});
  ArgReader reader(record);
  reader.req("id", out.id);
  reader.opt("force_reindex", out.force_reindex);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, CancelIndexingArgs& out) {
  const Json record = positional_to_object(value, {"id"});
  ArgReader reader(record);
  reader.req("id", out.id);
  return reader.finish();
}

namespace {

Result<Json> index_workspace(CommandContext& ctx, const IndexWorkspaceArgs& args) {
  auto state = ctx.state;  // shared handles, so the job keeps them alive while it runs
  auto settings = state.settings;
  IndexJobServices services{
      *state.workspaces,    *state.job_tokens,   [settings] { return settings->snapshot(); },
      ctx.services.secrets, ctx.services.events, state.pdf_helpers.get()};
  // The job runs among the background jobs (joined at shutdown); the command answers when it ends.
  auto done = std::make_shared<std::promise<Result<IndexStats>>>();
  auto answer = done->get_future();
  ctx.services.jobs.spawn([services, state, id = args.id, force = args.force_reindex, done] {
    done->set_value(run_index_job(services, id, force));
  });
  Result<IndexStats> stats = answer.get();
  if (!stats) return fail(std::move(stats).error());
  return index_stats_to_json(*stats);
}

Result<Json> cancel_indexing(CommandContext& ctx, const CancelIndexingArgs& args) {
  cancel_index_job(*ctx.state.job_tokens, args.id);
  return Json(nullptr);
}

}  // namespace
}  // namespace commands::indexing

void register_indexing_commands(CommandRegistry& registry) {
  namespace cmd = commands::indexing;
  registry.add("index_workspace", with_args<cmd::IndexWorkspaceArgs>(cmd::index_workspace));
  registry.add("cancel_indexing", with_args<cmd::CancelIndexingArgs>(cmd::cancel_indexing));
}

}  // namespace tovik
