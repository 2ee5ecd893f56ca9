// The openai_compat chat provider pointed at a FakeSlideChatServer, for the slide pass suites.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "llm/factory.hpp"
#include "support/fake_secret_store.hpp"
#include "support/fake_slide_chat.hpp"

namespace tovik::testing_support {

inline std::shared_ptr<ChatProvider> slide_chat_provider(const FakeSlideChatServer& server) {
  Settings settings;
  settings.active_chat_provider = "openai_compat";
  settings.providers.openai_compat.base_url = server.base_url();
  settings.providers.openai_compat.chat_model = "chat-m";
  FakeSecretStore secrets;
  auto provider = build_chat_provider(settings, secrets, "openai_compat");
  EXPECT_TRUE(provider) << app_error_fmt(provider.error());
  return provider ? *provider : nullptr;
}

}  // namespace tovik::testing_support
