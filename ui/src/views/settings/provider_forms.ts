// The per-provider form of the Providers card: which fields it has, their placeholders and the texts
// above and below the fields. Texts are parts so the view can mark some of them as code.

export type TextPart = string | { code: string };

export interface ProviderForm {
  id: string;
  hasEmbedField: boolean;
  chatPlaceholder: string;
  embedPlaceholder?: string;
  baseUrlPlaceholder: string;
  intro?: TextPart[];
  /** Preformatted lines shown under the intro. */
  introBlock?: string[];
  footer?: string;
}

export const PROVIDER_FORMS: Record<string, ProviderForm> = {
  openai: {
    id: "openai",
    hasEmbedField: true,
    chatPlaceholder: "gpt-4o-mini",
    embedPlaceholder: "text-embedding-3-small",
    baseUrlPlaceholder: "https://api.openai.com/v1",
  },
  anthropic: {
    id: "anthropic",
    hasEmbedField: false,
    chatPlaceholder: "claude-3-5-sonnet-latest",
    baseUrlPlaceholder: "https://api.anthropic.com/v1",
    footer:
      "Anthropic doesn't provide embeddings. Use OpenAI / Gemini / Mistral / Ollama / OpenAI-Compatible for the embedding side.",
  },
  gemini: {
    id: "gemini",
    hasEmbedField: true,
    chatPlaceholder: "gemini-1.5-flash-latest",
    embedPlaceholder: "text-embedding-004",
    baseUrlPlaceholder: "https://generativelanguage.googleapis.com/v1beta",
    intro: [
      "Native Gemini API. Pick a Gemini model for chat (the dropdown filters to chat-capable ones) and a ",
      { code: "text-embedding-*" },
      " for embeddings.",
    ],
  },
  mistral: {
    id: "mistral",
    hasEmbedField: true,
    chatPlaceholder: "mistral-small-latest",
    embedPlaceholder: "mistral-embed",
    baseUrlPlaceholder: "https://api.mistral.ai/v1",
  },
  deepseek: {
    id: "deepseek",
    hasEmbedField: false,
    chatPlaceholder: "deepseek-chat",
    baseUrlPlaceholder: "https://api.deepseek.com/v1",
  },
  xai: { id: "xai", hasEmbedField: false, chatPlaceholder: "grok-2-latest", baseUrlPlaceholder: "https://api.x.ai/v1" },
  groq: {
    id: "groq",
    hasEmbedField: false,
    chatPlaceholder: "llama-3.3-70b-versatile",
    baseUrlPlaceholder: "https://api.groq.com/openai/v1",
  },
  cohere: {
    id: "cohere",
    hasEmbedField: false,
    chatPlaceholder: "command-r-plus",
    baseUrlPlaceholder: "https://api.cohere.com/compatibility/v1",
    footer:
      "Cohere's native embedding API uses a different shape (input_type, etc.) and isn't wired here. Pair with another provider for embeddings.",
  },
  openrouter: {
    id: "openrouter",
    hasEmbedField: false,
    chatPlaceholder: "openai/gpt-4o-mini",
    baseUrlPlaceholder: "https://openrouter.ai/api/v1",
    intro: [
      "Routes one key across hundreds of upstream models — try the dropdown for the full live catalog. Model ids use a ",
      { code: "vendor/model" },
      " ",
      "slug, e.g. ",
      { code: "anthropic/claude-3.5-sonnet" },
      " or ",
      { code: "meta-llama/llama-3.1-405b-instruct" },
      ".",
    ],
  },
  openai_compat: {
    id: "openai_compat",
    hasEmbedField: true,
    chatPlaceholder: "meta-llama/llama-3.1-8b-instruct",
    embedPlaceholder: "text-embedding-3-small",
    baseUrlPlaceholder: "https://openrouter.ai/api/v1",
    intro: [
      "For any OpenAI-compatible endpoint not covered by the dedicated tabs: LM Studio, Together, vLLM, your own gateway. Set base URL + key.",
    ],
  },
  ollama: {
    id: "ollama",
    hasEmbedField: true,
    chatPlaceholder: "qwen2.5:7b",
    embedPlaceholder: "nomic-embed-text",
    baseUrlPlaceholder: "http://localhost:11434",
    intro: ["Fully local. Run ", { code: "ollama serve" }, " and pull the models you need:"],
    introBlock: ["ollama pull nomic-embed-text", "ollama pull qwen2.5:7b   # or llama3.1:8b"],
  },
};
