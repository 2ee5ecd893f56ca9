// A workspace over a test folder with its own index and a loopback Ollama-style embedder, for the tests
// that run the indexing pass.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "indexer/pipeline.hpp"
#include "llm/factory.hpp"
#include "support/document_folder.hpp"
#include "support/fake_embed_server.hpp"
#include "support/fake_event_sink.hpp"
#include "support/fake_secret_store.hpp"

namespace tovik::testing_support {

class PipelineFixture : public ::testing::Test {
 protected:
  static constexpr std::size_t kDim = 8;

  void SetUp() override {
    auto store = open_index_db(docs_.root() / "data");
    ASSERT_TRUE(store.has_value());
    store_.emplace(std::move(*store));
    Settings settings = settings_default();
    settings.providers.ollama.base_url = server_.url();
    auto embedder = build_embed_provider(settings, secrets_, "ollama");
    ASSERT_TRUE(embedder.has_value());
    embedder_ = *embedder;
    workspace_.id = "ws-1";
    workspace_.sources = {WorkspaceSource{SourceKind::folder, docs_.docs().string(), {}}};
    workspace_.embedding_provider = "ollama";
    workspace_.embedding_dim = kDim;
  }

  // One pass over the workspace; `force` indexes files whose fingerprint did not change.
  PipelineInput input(CancelTokenPtr token = CancelToken::make(), bool force = true) {
    return PipelineInput{events_,   workspace_.id, workspace_,       *store_,
                         embedder_, rag_,          std::move(token), force};
  }

  DocumentFolder docs_;
  FakeEmbedServer server_{kDim};
  FakeSecretStore secrets_;
  FakeEventSink events_;
  std::optional<IndexStore> store_;
  std::shared_ptr<EmbedProvider> embedder_;
  Workspace workspace_;
  RagConfig rag_{.chunk_size_chars = 256, .chunk_overlap_pct = 0};
};

}  // namespace tovik::testing_support
