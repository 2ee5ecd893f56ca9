// The settings record: the user's configuration (providers, retrieval tuning, interface, watcher,
// updater, slide defaults) as plain values with their defaults. Its JSON forms live in settings/file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Provider records. Three-member records list the embedding model before the chat model.
struct OllamaConfig {
  std::string base_url = "http://localhost:11434";
  std::string embed_model = "nomic-embed-text";
  std::string chat_model = "llama3.1:8b";
  bool operator==(const OllamaConfig&) const = default;
};
struct OpenAiConfig {
  std::string base_url = "https://api.openai.com/v1";
  std::string embed_model = "text-embedding-3-small";
  std::string chat_model = "gpt-4o-mini";
  bool operator==(const OpenAiConfig&) const = default;
};
struct AnthropicConfig {
  std::string base_url = "https://api.anthropic.com/v1";
  std::string chat_model = "claude-3-5-sonnet-latest";
  bool operator==(const AnthropicConfig&) const = default;
};
// A custom OpenAI-style endpoint; not configured while its base URL or the model it needs is empty.
struct OpenAiCompatConfig {
  std::string base_url;
  std::string embed_model;
  std::string chat_model;
  bool operator==(const OpenAiCompatConfig&) const = default;
};
struct GeminiConfig {
  std::string base_url = "https://generativelanguage.googleapis.com/v1beta";
  std::string embed_model = "text-embedding-004";
  std::string chat_model = "gemini-1.5-flash-latest";
  bool operator==(const GeminiConfig&) const = default;
};
struct MistralConfig {
  std::string base_url = "https://api.mistral.ai/v1";
  std::string embed_model = "mistral-embed";
  std::string chat_model = "mistral-small-latest";
  bool operator==(const MistralConfig&) const = default;
};
struct CohereConfig {
  std::string base_url = "https://api.cohere.com/compatibility/v1";
  std::string chat_model = "command-r-plus";
  bool operator==(const CohereConfig&) const = default;
};
struct DeepSeekConfig {
  std::string base_url = "https://api.deepseek.com/v1";
  std::string chat_model = "deepseek-chat";
  bool operator==(const DeepSeekConfig&) const = default;
};
struct XAiConfig {
  std::string base_url = "https://api.x.ai/v1";
  std::string chat_model = "grok-2-latest";
  bool operator==(const XAiConfig&) const = default;
};
struct GroqConfig {
  std::string base_url = "https://api.groq.com/openai/v1";
  std::string chat_model = "llama-3.3-70b-versatile";
  bool operator==(const GroqConfig&) const = default;
};
struct OpenRouterConfig {
  std::string base_url = "https://openrouter.ai/api/v1";
  std::string chat_model = "openai/gpt-4o-mini";
  bool operator==(const OpenRouterConfig&) const = default;
};

// One record per provider; the member names are the provider names.
struct Providers {
  OllamaConfig ollama;
  OpenAiConfig openai;
  AnthropicConfig anthropic;
  OpenAiCompatConfig openai_compat;
  GeminiConfig gemini;
  MistralConfig mistral;
  CohereConfig cohere;
  DeepSeekConfig deepseek;
  XAiConfig xai;
  GroqConfig groq;
  OpenRouterConfig openrouter;
  bool operator==(const Providers&) const = default;
};

struct RagConfig {
  std::uint64_t top_k = 8;
  std::uint64_t chunk_size_chars = 2048;
  std::uint8_t chunk_overlap_pct = 15;  // percent of the chunk size; no range beyond the width's
  std::uint64_t max_context_chars = 12000;
  bool hybrid_enabled = true;
  std::uint64_t hybrid_pool = 30;
  std::uint64_t rrf_k = 60;
  std::uint64_t full_context_max_chars = 400000;
  bool operator==(const RagConfig&) const = default;
};

enum class UiTheme { system, light, dark };
// "system", "light" or "dark".
std::string_view ui_theme_name(UiTheme theme);

struct UiConfig {
  UiTheme theme = UiTheme::system;
  bool operator==(const UiConfig&) const = default;
};

struct WatcherConfig {
  bool enabled = true;
  bool auto_reindex = false;
  bool operator==(const WatcherConfig&) const = default;
};

struct UpdaterConfig {
  bool check_on_startup = false;
  std::string endpoint;
  bool operator==(const UpdaterConfig&) const = default;
};

// Defaults of the slide generator, read by the front end; the aspect ratio and density are free text.
struct SlideSettings {
  std::string default_theme_id;  // settings_default() fills in default_theme_id()
  std::string default_aspect_ratio = "widescreen16x9";
  std::uint32_t default_slide_count = 12;
  std::string default_density = "balanced";
  bool default_include_diagrams = true;
  bool default_include_image_suggestions = true;
  std::string default_audience = "general";
  std::string pptx_export_path;              // the folder the front end's export dialogs open in
  std::uint32_t keep_history_versions = 20;  // snapshots a deck save leaves (slides/store kept_snapshots)
  bool operator==(const SlideSettings&) const = default;
};

// The version of the settings file this program reads and writes.
inline constexpr std::uint32_t kSettingsVersion = 1;

// The whole record; members in wire order. A plain value: not thread-safe, one owner at a time
// (the shared copy lives behind SharedSettings' lock).
struct Settings {
  std::uint32_t version = kSettingsVersion;
  std::string active_chat_provider = "openai";
  std::string active_embed_provider = "openai";
  Providers providers;
  RagConfig rag;
  UiConfig ui;
  bool onboarded = false;
  WatcherConfig watcher;
  UpdaterConfig updater;
  bool telemetry_enabled = false;
  std::string quick_ask_hotkey = "CmdOrCtrl+Shift+Space";
  SlideSettings slides;
  bool operator==(const Settings&) const = default;
};

// The eleven provider kinds, in the order of the providers record.
inline constexpr std::array<std::string_view, 11> kProviderNames = {
    "ollama", "openai",   "anthropic", "openai_compat", "gemini",    "mistral",
    "cohere", "deepseek", "xai",       "groq",          "openrouter"};
// Nothing for one of kProviderNames (exact, letter case included); otherwise the refusal text
// "unknown variant `{name}`, expected one of `ollama`, ..., `openrouter`" (a name over 64 characters is
// shown cut short, ending in "…").
std::optional<std::string> unknown_provider_text(std::string_view name);

// Every default, the slide theme id included.
Settings settings_default();
SlideSettings slide_settings_default();
// A deep copy that shares nothing with `settings`.
Settings settings_clone(const Settings& settings);

}  // namespace tovik
