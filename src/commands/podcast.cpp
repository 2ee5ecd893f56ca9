// The podcast commands: read the record, resolve the workspace, start the job or run the store's file
// work, answer JSON.
#include "commands/podcast.hpp"

#include <exception>
#include <filesystem>
#include <utility>

#include "core/uuid.hpp"
#include "llm/factory.hpp"
#include "podcast/job.hpp"
#include "podcast/store.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::podcast {
namespace {

namespace fs = std::filesystem;

// Runs store work and turns an escaping exception into other "{label}: {what}".
template <typename Fn>
auto store_work(std::string_view label, Fn&& work) -> decltype(work()) {
  // A failure returned by work keeps its own text; only exceptions get the label. With the label
  // "list join error", an exception saying "disk" becomes "list join error: disk", and one not
  // derived from std::exception ends in "unknown failure".
  try {
    return work();
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string(label) + ": " + e.what()));
  } catch (...) {
    return fail(AppError::other(std::string(label) + ": unknown failure"));
  }
}

// Shared by the list, get and delete commands. It runs outside store_work, so a failed workspace
// lookup reaches the caller without a "join error" label.
Result<fs::path> data_folder(CommandContext& ctx, std::string_view workspace_id) {
  auto workspace = get_workspace(*ctx.state.workspaces, workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace).error());
  return workspace_data_path(*ctx.state.workspaces, *workspace);
}

// The job's context, or the failure that ends the command before any job or event.
Result<PodcastJob> prepare_job(CommandContext& ctx, const GenerateArgs& args) {
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return std::unexpected(std::move(workspace).error());
  // One snapshot supplies both the provider's configuration and the name of the active provider,
  // so a settings change in between cannot mix the two.
  const Settings settings = ctx.state.settings->snapshot();
  auto chat = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!chat) return std::unexpected(std::move(chat).error());
  // request_id and cancel are not filled here; generate_podcast sets them once this function has
  // succeeded.
  PodcastJob job;
  // A borrowed pointer: the job goes on after the command has answered, so the services must
  // outlive the job and not just this call.
  job.events = &ctx.services.events;
  job.request_tokens = ctx.state.request_tokens;
  job.workspace_id = args.workspace_id;
  job.data_dir = workspace_data_path(*ctx.state.workspaces, *workspace);
  job.provider = std::move(*chat);
  job.options = args.options.value_or(PodcastGenerationOptions{});
  return job;
}

// Answers with a request id as soon as the job is spawned and does not wait for the episode. Each
// call gets a fresh id, so a second generation in the same workspace does not displace the first,
// unlike the knowledge-graph extraction.
Result<Json> generate_podcast(CommandContext& ctx, const GenerateArgs& args) {
  const std::string request_id = uuid_v4();
  CancelTokenPtr token = CancelToken::make();
  ConcurrentMap<CancelTokenPtr>& tokens = *ctx.state.request_tokens;
  // The token is registered before the job can start, so cancel_podcast finds it from the moment
  // the caller learns the id. The price is that each failing exit below must take the entry out
  // again.
  tokens.insert(request_id, token);
  auto job = prepare_job(ctx, args);
  if (!job) {
    tokens.remove_if_equal(request_id, token);
    return std::unexpected(std::move(job).error());
  }
  job->request_id = request_id;
  job->cancel = token;
  try {
    // The lambda is mutable because it moves the job on into run_podcast_generation; a const
    // capture could not be moved from. After this line *job is spent, which is why the reply uses
    // the local request_id.
    ctx.services.jobs.spawn([job = std::move(*job)]() mutable { run_podcast_generation(std::move(job)); });
  } catch (const std::exception& e) {
    // The caller gets an error instead of an id and could never cancel this entry, so it is
    // removed here. After a successful spawn this function leaves the entry alone; the job carries
    // the map, the id and the token.
    tokens.remove_if_equal(request_id, token);
    return fail(AppError::other(std::string("could not start the podcast generation: ") + e.what()));
  }
  Json out = Json::object();
  out["request_id"] = request_id;
  return out;
}

// An id with no entry is not an error: nothing is signalled and the answer is still null.
Json cancel_podcast(CommandContext& ctx, const CancelArgs& args) {
  if (auto token = ctx.state.request_tokens->remove(args.request_id)) (*token)->cancel();
  return Json(nullptr);
}

Result<Json> list_podcasts(CommandContext& ctx, const ListArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  auto entries = store_work("list join error", [&] { return load_podcast_index(*data); });
  if (!entries) return std::unexpected(entries.error());
  // Created as an array up front so that a workspace without episodes answers [] and not null. The
  // entries keep the order of the index.
  Json out = Json::array();
  for (const PodcastSummary& s : *entries) out.push_back(podcast_summary_to_json(s));
  return out;
}

Result<Json> get_podcast(CommandContext& ctx, const GetArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  // A failure returned by load_podcast passes through with its own text; the label appears only if
  // the load throws.
  auto podcast = store_work("load join error", [&] { return load_podcast(*data, args.id); });
  if (!podcast) return std::unexpected(podcast.error());
  return podcast_to_json(*podcast);
}

// Success carries no data, so the reply is null; a failed removal is returned as the command's
// error.
Result<Json> delete_podcast(CommandContext& ctx, const DeleteArgs& args) {
  auto data = data_folder(ctx, args.workspace_id);
  if (!data) return std::unexpected(data.error());
  auto removed = store_work("delete join error", [&] { return remove_podcast(*data, args.id); });
  if (!removed) return std::unexpected(removed.error());
  return Json(nullptr);
}

}  // namespace

std::expected<void, std::string> read_args(const Json& value, GenerateArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  // Options are read only if workspace_id was read without error. A missing member and an explicit
  // null both leave the optional empty, and prepare_job then fills in the defaults.
  if (const Json* options = r.member("options"); r.ok() && options && !options->is_null()) {
    auto read = read_podcast_options(*options);
    if (!read) {
      // The suffix tells the caller that the fault lies in the nested object: a reader text "bad
      // value" becomes "bad value in `options`".
      r.fail(read.error() + " in `options`");
    } else {
      out.options = std::move(*read);
    }
  }
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, CancelArgs& out) {
  ArgReader r(value);
  r.req("request_id", out.request_id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, ListArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  return r.finish();
}

std::expected<void, std::string> read_args(const Json& value, GetArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("id", out.id);
  return r.finish();
}

// Same members as GetArgs but a separate type, because with_args picks the read_args overload by
// the record's type.
std::expected<void, std::string> read_args(const Json& value, DeleteArgs& out) {
  ArgReader r(value);
  r.req("workspace_id", out.workspace_id);
  r.req("id", out.id);
  return r.finish();
}

}  // namespace commands::podcast

void register_podcast_commands(CommandRegistry& registry) {
  namespace podcast = commands::podcast;
  registry.add("generate_podcast",
               with_args<podcast::GenerateArgs>([](CommandContext& ctx, podcast::GenerateArgs args) {
                 return podcast::generate_podcast(ctx, args);
               }));
  // The explicit return type turns cancel_podcast's plain Json into the Result<Json> that
  // with_args expects.
  registry.add("cancel_podcast", with_args<podcast::CancelArgs>(
                                     [](CommandContext& ctx, podcast::CancelArgs args) -> Result<Json> {
                                       return podcast::cancel_podcast(ctx, args);
                                     }));
  registry.add("list_podcasts", with_args<podcast::ListArgs>([](CommandContext& ctx, podcast::ListArgs args) {
                 return podcast::list_podcasts(ctx, args);
               }));
  registry.add("get_podcast", with_args<podcast::GetArgs>([](CommandContext& ctx, podcast::GetArgs args) {
                 return podcast::get_podcast(ctx, args);
               }));
  registry.add("delete_podcast",
               with_args<podcast::DeleteArgs>([](CommandContext& ctx, podcast::DeleteArgs args) {
                 return podcast::delete_podcast(ctx, args);
               }));
}

}  // namespace tovik
