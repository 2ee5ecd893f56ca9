// Reads the arguments, works out the effective parameters and hands the rest to the passage graph.
#include "commands/graph.hpp"

#include <exception>

#include "kg/kg_chunk_graph.hpp"
#include "workspace/registry_rows.hpp"

namespace tovik {
namespace commands::graph {

// `out` may be partly filled when an error is returned, so use it only on success.
std::expected<void, std::string> read_args(const Json& value, BuildGraphArgs& out) {
  ArgReader reader(value);
  reader.req("workspace_id", out.workspace_id);
  reader.opt("max_nodes", out.max_nodes);
  reader.opt("k_neighbours", out.k_neighbours);
  if (const Json* similarity = reader.member("min_similarity"); similarity && !similarity->is_null()) {
    if (similarity->is_number()) {
      // Whole numbers pass too: 1 becomes 1.0f. The value is read as a double and then narrowed,
      // so 0.1 ends up as the nearest float. No range is checked here.
      out.min_similarity = static_cast<float>(similarity->get<double>());
    } else {
      reader.fail("invalid type: " + std::string(json_type_name(*similarity)) +
                  ", expected f32 at `min_similarity`");
    }
  }
  return reader.finish();
}

namespace {

// Builds the graph inside the command call, with no background job or cancel token, and answers
// with it as JSON.
Result<Json> build_workspace_graph(CommandContext& ctx, const BuildGraphArgs& args) {
  const ChunkGraphParams params = chunk_graph_params(args.max_nodes, args.k_neighbours, args.min_similarity);
  auto workspace = get_workspace(*ctx.state.workspaces, args.workspace_id);
  if (!workspace) return fail(std::move(workspace).error());
  auto store = open_index_db(workspace_data_path(*ctx.state.workspaces, *workspace));
  if (!store) return fail(std::move(store).error());
  // Declared outside the try block so that the result can still be checked after it.
  Result<ChunkGraph> graph;
  try {
    graph = build_chunk_graph(*store, args.workspace_id, params);
  } catch (const std::exception& e) {
    // Only an exception gets the "join error: " prefix and kind other; an error that
    // build_chunk_graph returns is passed on unchanged below.
    return fail(AppError::other(std::string("join error: ") + e.what()));
  }
  if (!graph) return fail(std::move(graph).error());
  return chunk_graph_to_json(*graph);
}

}  // namespace
}  // namespace commands::graph

void register_graph_commands(CommandRegistry& registry) {
  namespace graph = commands::graph;
  registry.add("build_workspace_graph",
               with_args<graph::BuildGraphArgs>([](CommandContext& ctx, graph::BuildGraphArgs args) {
                 return graph::build_workspace_graph(ctx, args);
               }));
}

}  // namespace tovik
