// Thin glue for the knowledge-graph commands: look the workspace up, open its index, call the rag::kg
// service, serialise. The extraction's registration rules (one job per workspace) live here.
#include "commands/kg.hpp"

#include <exception>
#include <future>
#include <memory>

#include "core/log.hpp"
#include "kg/kg_entity_chunks.hpp"
#include "kg/kg_entity_graph.hpp"
#include "kg/kg_job.hpp"
#include "kg/kg_store.hpp"
#include "llm/factory.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::kg {

// An array is read by position here and never reaches ArgReader, so this branch builds its own
// error texts. ["w1"] and ["w1", null] both leave force at false, ["w1", true] sets it, and []
// fails with "invalid length 0, expected 1 or 2 elements".
std::expected<void, std::string> read_args(const Json& value, KgExtractArgs& out) {
  if (value.is_array()) {
    if (value.empty() || value.size() > 2) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected 1 or 2 elements");
    }
    if (!value[0].is_string()) {
      return std::unexpected("invalid type: " + std::string(json_type_name(value[0])) +
                             ", expected a string");
    }
    out.workspace_id = value[0].get<std::string>();
    if (value.size() == 2 && !value[1].is_null()) {
      if (!value[1].is_boolean()) {
        return std::unexpected("invalid type: " + std::string(json_type_name(value[1])) +
                               ", expected a boolean");
      }
      out.force = value[1].get<bool>();
    }
    return {};
  }
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  reader.opt("force", out.force);
  return reader.finish();
}

// Shared by the cancel, status, clear and graph commands. There is no positional branch as for the
// extraction arguments; the value goes straight to the reader.
std::expected<void, std::string> read_args(const Json& value, KgWorkspaceArgs& out) {
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  return reader.finish();
}

std::expected<void, std::string> read_args(const Json& value, KgEntityChunksArgs& out) {
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  reader.req("entity_id", out.entity_id);
  return reader.finish();
}

namespace {

constexpr std::string_view kLogTarget = "tovik_lib::commands::kg";

// Each call opens a store that the caller then owns: most commands drop it on return, while the
// extraction moves it into its job. A failed workspace lookup is returned before any index is
// opened.
Result<IndexStore> open_workspace_index(CommandContext& ctx, const std::string& workspace_id) {
  auto workspace = get_workspace(*ctx.state.workspaces, workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  return open_index_db(workspace_data_path(*ctx.state.workspaces, *workspace));
}

// Runs a piece of blocking work and turns an escaping exception into the "join: " error.
template <typename Fn>
auto guarded(Fn&& fn) -> decltype(fn()) {
  // The return type is fn's own, so fn must return a Result that fail() can convert to. A failure
  // that fn returns passes through unchanged; only a thrown std::exception gets the "join: "
  // prefix.
  try {
    return fn();
  } catch (const std::exception& e) {
    return fail(AppError::other(std::string("join: ") + e.what()));
  }
}

// The work runs as a spawned job, but this call blocks on a future until the job has delivered its
// outcome, so the command's answer and the job's result are the same value.
Result<Json> extract_workspace_kg(CommandContext& ctx, const KgExtractArgs& args) {
  auto store = open_workspace_index(ctx, args.workspace_id);
  if (!store) return fail(std::move(store).error());
  // The provider is built before anything is cleared or cancelled: a missing key or an unconfigured
  // provider must leave the existing graph and any running job alone.
  const Settings settings = ctx.state.settings->snapshot();
  auto chat = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!chat) return fail(std::move(chat).error());
  // A failed clear returns here, before the token map is touched, so a run already registered for
  // the workspace keeps its token.
  if (args.force) {
    if (auto cleared = guarded([&] { return clear_kg(*store); }); !cleared)
      return fail(std::move(cleared).error());
  }

  ConcurrentMap<CancelTokenPtr>& tokens = *ctx.state.job_tokens;
  // The workspace id is the key, so a new run displaces the one before it. The old token is taken
  // out and signalled first, then the new one goes in under the same key.
  if (auto previous = tokens.remove(args.workspace_id); previous && *previous) (*previous)->cancel();
  CancelTokenPtr token = CancelToken::make();
  tokens.insert(args.workspace_id, token);

  // The job's lambda is not mutable, so a promise captured by value would be const and could not
  // be set; the shared pointer avoids that. The future is taken before the spawn, while this
  // thread is the sole user of the promise.
  auto done = std::make_shared<std::promise<Result<KgExtractStats>>>();
  std::future<Result<KgExtractStats>> result = done->get_future();
  try {
    // The job owns what it needs: store and provider are moved in, so neither may be used below
    // this call. The event sink is held by reference and must outlive the job; ctx and args are
    // not captured.
    ctx.services.jobs.spawn([&events = ctx.services.events, job_tokens = ctx.state.job_tokens, token, done,
                             store = std::move(*store), provider = std::move(*chat),
                             workspace_id = args.workspace_id]() {
      // An exception must not leave the lambda here, or the token removal and set_value below
      // would be skipped and the waiting caller would get no answer. guarded turns it into a
      // failed outcome instead.
      Result<KgExtractStats> outcome =
          guarded([&] { return run_kg_extraction(store, *provider, token, workspace_id, events); });
      // Comparing tokens protects a newer run. If run A is displaced by run B, the map holds B's
      // token when A ends, so A removes nothing and B can still be cancelled.
      job_tokens->remove_if_equal(workspace_id, token);
      // Only success emits "kg:complete". A failed or cancelled run is logged here, and its error
      // reaches the caller through the promise.
      if (outcome) {
        Json payload = Json::object();
        payload["workspace_id"] = workspace_id;
        payload["stats"] = kg_extract_stats_to_json(*outcome);
        events.emit("kg:complete", payload);
      } else {
        log_warn(kLogTarget, "kg extract failed",
                 {{"workspace_id", workspace_id}, {"error", app_error_fmt(outcome.error())}});
      }
      // This comes last because it moves outcome away and wakes the caller: by then the token is
      // gone and the event has been emitted.
      done->set_value(std::move(outcome));
    });
  } catch (const std::exception& e) {
    // No job exists to remove the token after a failed spawn, so it is removed here, again only if
    // it is still this call's own.
    tokens.remove_if_equal(args.workspace_id, token);
    return fail(AppError::other(std::string("join: ") + e.what()));
  }
  Result<KgExtractStats> outcome = result.get();
  if (!outcome) return fail(std::move(outcome).error());
  return kg_extract_stats_to_json(*outcome);
}

// Cancelling answers null whether or not a run was registered. The cancelled run's own result goes
// to the extract_workspace_kg call that is waiting for it.
Json cancel_kg_extraction(CommandContext& ctx, const KgWorkspaceArgs& args) {
  // Two checks are needed: the first is for a missing entry, the second for an entry holding a
  // null pointer.
  if (auto token = ctx.state.job_tokens->remove(args.workspace_id); token && *token) (*token)->cancel();
  return Json(nullptr);
}

// The answer comes from the store alone; job_tokens is not consulted, so the reply does not depend
// on whether a run is registered.
Result<Json> get_workspace_kg_status(CommandContext& ctx, const KgWorkspaceArgs& args) {
  auto store = open_workspace_index(ctx, args.workspace_id);
  if (!store) return fail(std::move(store).error());
  auto status = guarded([&] { return kg_stats(*store); });
  if (!status) return fail(std::move(status).error());
  return kg_status_to_json(*status);
}

// Uses the same clear_kg step as a forced extraction, but neither starts a run nor signals a
// registered one.
Result<Json> clear_workspace_kg(CommandContext& ctx, const KgWorkspaceArgs& args) {
  auto store = open_workspace_index(ctx, args.workspace_id);
  if (!store) return fail(std::move(store).error());
  if (auto cleared = guarded([&] { return clear_kg(*store); }); !cleared)
    return fail(std::move(cleared).error());
  return Json(nullptr);
}

Result<Json> build_workspace_kg_graph(CommandContext& ctx, const KgWorkspaceArgs& args) {
  auto store = open_workspace_index(ctx, args.workspace_id);
  if (!store) return fail(std::move(store).error());
  auto graph = guarded([&] { return build_kg_graph(*store, args.workspace_id); });
  if (!graph) return fail(std::move(graph).error());
  return kg_graph_to_json(*graph);
}

Result<Json> list_kg_entity_chunks(CommandContext& ctx, const KgEntityChunksArgs& args) {
  auto store = open_workspace_index(ctx, args.workspace_id);
  if (!store) return fail(std::move(store).error());
  auto chunks = guarded([&] { return list_entity_chunks(*store, args.entity_id); });
  if (!chunks) return fail(std::move(chunks).error());
  return kg_entity_chunks_to_json(*chunks);
}

}  // namespace
}  // namespace commands::kg

void register_kg_commands(CommandRegistry& registry) {
  namespace kg = commands::kg;
  registry.add("extract_workspace_kg",
               with_args<kg::KgExtractArgs>([](CommandContext& ctx, kg::KgExtractArgs args) {
                 return kg::extract_workspace_kg(ctx, args);
               }));
  // cancel_kg_extraction returns plain Json because it has no failure to report; the spelled-out
  // return type wraps it in the Result<Json> that with_args works with.
  registry.add("cancel_kg_extraction", with_args<kg::KgWorkspaceArgs>(
                                           [](CommandContext& ctx, kg::KgWorkspaceArgs args) -> Result<Json> {
                                             return kg::cancel_kg_extraction(ctx, args);
                                           }));
  registry.add("get_workspace_kg_status",
               with_args<kg::KgWorkspaceArgs>([](CommandContext& ctx, kg::KgWorkspaceArgs args) {
                 return kg::get_workspace_kg_status(ctx, args);
               }));
  registry.add("clear_workspace_kg",
               with_args<kg::KgWorkspaceArgs>([](CommandContext& ctx, kg::KgWorkspaceArgs args) {
                 return kg::clear_workspace_kg(ctx, args);
               }));
  registry.add("build_workspace_kg_graph",
               with_args<kg::KgWorkspaceArgs>([](CommandContext& ctx, kg::KgWorkspaceArgs args) {
                 return kg::build_workspace_kg_graph(ctx, args);
               }));
  registry.add("list_kg_entity_chunks",
               with_args<kg::KgEntityChunksArgs>([](CommandContext& ctx, kg::KgEntityChunksArgs args) {
                 return kg::list_kg_entity_chunks(ctx, args);
               }));
}

}  // namespace tovik
