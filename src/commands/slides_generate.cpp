// Generation and regeneration start here: argument checks, request token, workspace and provider, job.
#include "commands/slides_generate.hpp"

#include <exception>
#include <utility>

#include "core/text.hpp"
#include "core/uuid.hpp"
#include "llm/factory.hpp"
#include "slides/generation_job.hpp"
#include "slides/regeneration_job.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::slides_generate {
namespace {

// Counted in characters, not bytes. These caps have to agree with the deck store's: a higher one
// here would let a run fail at its save, a lower one would refuse decks the store accepts.
constexpr std::size_t kFocusCap = 2000;
constexpr std::size_t kAudienceCap = 120;

// What a job needs from the command's context, gathered before it starts. kept_snapshots is used
// by regeneration; slides_generate leaves it unread.
struct Resolved {
  Workspace workspace;
  std::filesystem::path data_dir;
  std::shared_ptr<ChatProvider> provider;
  std::size_t kept_snapshots = kDefaultKeptSnapshots;
};

// A single settings snapshot supplies both the provider and the history limit, so a settings
// change in between cannot mix old and new values.
Result<Resolved> resolve(CommandContext& ctx, std::string_view workspace_id) {
  auto workspace = get_workspace(*ctx.state.workspaces, workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  const Settings settings = ctx.state.settings->snapshot();
  auto provider = build_chat_provider(settings, ctx.services.secrets, settings.active_chat_provider);
  if (!provider) return fail(std::move(provider).error());
  // Must come before the return below, which moves the workspace out.
  std::filesystem::path data_dir = workspace_data_path(*ctx.state.workspaces, *workspace);
  return Resolved{std::move(*workspace), std::move(data_dir), std::move(*provider),
                  kept_snapshots(settings.slides.keep_history_versions)};
}

// The recorder holds its own shared_ptr, so telemetry stays alive for a job that runs on after the
// command has returned. Without telemetry the recorder is empty, and its user has to allow for
// that.
TelemetryRecorder telemetry_recorder(CommandContext& ctx) {
  std::shared_ptr<Telemetry> telemetry = ctx.state.telemetry;
  if (!telemetry) return {};
  return
      [telemetry](std::string kind, Json data) { telemetry->record_event(std::move(kind), std::move(data)); };
}

}  // namespace

// Replies with the ids once the job is handed over, not when the deck is done; the outcome goes
// out through events. The page can use request_id with slides_cancel.
Result<Json> slides_generate(CommandContext& ctx, const commands::slides::GenerateArgs& args) {
  SlideGenerationOptions options = args.options.value_or(SlideGenerationOptions{});
  // The deck store refuses these at the final save; refusing now spares every model call before it.
  if (char_count(options.focus) > kFocusCap) {
    return fail(AppError::other("invalid slide deck: deck user_prompt exceeds cap"));
  }
  if (char_count(options.audience) > kAudienceCap) {
    return fail(AppError::other("invalid slide deck: deck audience exceeds cap"));
  }
  GenerationRequest request;
  request.request_id = uuid_v4();
  request.deck_id = uuid_v4();
  request.token = CancelToken::make();
  ConcurrentMap<CancelTokenPtr>& tokens = *ctx.state.request_tokens;
  // Registered before the job is spawned, because the job works with the same map and may finish
  // quickly. From here on, a failing return has to take the entry out again, or it would stay in
  // the map.
  tokens.insert(request.request_id, request.token);
  auto resolved = resolve(ctx, args.workspace_id);
  if (!resolved) {
    tokens.remove_if_equal(request.request_id, request.token);
    return fail(std::move(resolved).error());
  }
  request.workspace_id = args.workspace_id;
  request.data_dir = std::move(resolved->data_dir);
  request.provider = std::move(resolved->provider);
  request.options = std::move(options);
  // Built before the spawn, so nothing but the return is left to do once the job runs.
  Json out = Json::object();
  out["request_id"] = request.request_id;
  out["deck_id"] = request.deck_id;
  try {
    // ctx is not captured, as the job may outlive the call; events is held by reference and must
    // outlive the job. The request is copied, not moved, because the catch block still needs its
    // id and token.
    ctx.services.jobs.spawn([&events = ctx.services.events, request_tokens = ctx.state.request_tokens,
                             record = telemetry_recorder(ctx), request = request]() {
      emit_generation_result(events, *request_tokens, request, record);
    });
  } catch (const std::exception& e) {
    tokens.remove_if_equal(request.request_id, request.token);
    return fail(AppError::other(std::string("could not start the slide generation: ") + e.what()));
  }
  return out;
}

// Follows the steps of slides_generate with an existing deck and slide. Their ids are passed on
// unchecked here, so a wrong one shows up in the job, not in this reply. No telemetry recorder is
// passed.
Result<Json> slides_regenerate_slide(CommandContext& ctx, const commands::slides::RegenerateSlideArgs& args) {
  RegenerationRequest request;
  request.request_id = uuid_v4();
  request.token = CancelToken::make();
  ConcurrentMap<CancelTokenPtr>& tokens = *ctx.state.request_tokens;
  tokens.insert(request.request_id, request.token);
  auto resolved = resolve(ctx, args.workspace_id);
  if (!resolved) {
    tokens.remove_if_equal(request.request_id, request.token);
    return fail(std::move(resolved).error());
  }
  request.workspace_id = args.workspace_id;
  request.deck_id = args.deck_id;
  request.slide_id = args.slide_id;
  request.hint = args.hint;
  request.data_dir = std::move(resolved->data_dir);
  request.kept_snapshots = resolved->kept_snapshots;
  request.provider = std::move(resolved->provider);
  Json out = Json::object();
  out["request_id"] = request.request_id;
  try {
    ctx.services.jobs.spawn(
        [&events = ctx.services.events, request_tokens = ctx.state.request_tokens, request = request]() {
          run_slide_regeneration(events, *request_tokens, request);
        });
  } catch (const std::exception& e) {
    // The job never started, so no one else would remove the token.
    tokens.remove_if_equal(request.request_id, request.token);
    return fail(AppError::other(std::string("could not start the slide regeneration: ") + e.what()));
  }
  return out;
}

// Serves generation and regeneration alike, since both put their tokens in the same map. Removing
// the token while fetching it makes a second cancel a no-op; an unknown or finished id also gets
// null, not an error.
Json slides_cancel(CommandContext& ctx, const commands::slides::CancelArgs& args) {
  if (auto token = ctx.state.request_tokens->remove(args.request_id)) (*token)->cancel();
  return Json(nullptr);
}

}  // namespace commands::slides_generate

void register_slides_generation_commands(CommandRegistry& registry) {
  namespace s = commands::slides;
  namespace g = commands::slides_generate;
  registry.add("slides_generate", with_args<s::GenerateArgs>([](CommandContext& ctx, s::GenerateArgs a) {
                 return g::slides_generate(ctx, a);
               }));
  registry.add("slides_regenerate_slide",
               with_args<s::RegenerateSlideArgs>([](CommandContext& ctx, s::RegenerateSlideArgs a) {
                 return g::slides_regenerate_slide(ctx, a);
               }));
  registry.add("slides_cancel",
               with_args<s::CancelArgs>([](CommandContext& ctx, s::CancelArgs a) -> Result<Json> {
                 return g::slides_cancel(ctx, a);
               }));
}

}  // namespace tovik
