// The catalogue of language-model providers, in the order the onboarding cards show them.

export interface ProviderInfo {
  id: string;
  label: string;
  hasEmbeddings: boolean;
  needsApiKey: boolean;
  description: string;
  apiKeyUrl?: string;
  /** There is no address to fall back on: the user gives the server's base URL. */
  needsBaseUrl?: boolean;
  /** Takes an API key when the server asks for one, and works without. */
  optionalApiKey?: boolean;
}

export const PROVIDERS: readonly ProviderInfo[] = [
  {
    id: "openai",
    label: "OpenAI",
    hasEmbeddings: true,
    needsApiKey: true,
    description: "Use OpenAI for both embeddings and chat. Best out-of-the-box quality. Bring your own API key.",
    apiKeyUrl: "https://platform.openai.com/api-keys",
  },
  {
    id: "anthropic",
    label: "Anthropic Claude",
    hasEmbeddings: false,
    needsApiKey: true,
    description: "Use Claude for chat. Pair with OpenAI / Ollama / Gemini / Mistral for embeddings.",
    apiKeyUrl: "https://console.anthropic.com/settings/keys",
  },
  {
    id: "gemini",
    label: "Google Gemini",
    hasEmbeddings: true,
    needsApiKey: true,
    description: "Google's Gemini family. Long context windows, fast Flash variants, and native embeddings.",
    apiKeyUrl: "https://aistudio.google.com/app/apikey",
  },
  {
    id: "mistral",
    label: "Mistral",
    hasEmbeddings: true,
    needsApiKey: true,
    description: "Mistral's hosted models with chat + embeddings via the OpenAI-compatible API.",
    apiKeyUrl: "https://console.mistral.ai/api-keys",
  },
  {
    id: "deepseek",
    label: "DeepSeek",
    hasEmbeddings: false,
    needsApiKey: true,
    description: "DeepSeek-V3 / DeepSeek-Reasoner via the OpenAI-compatible API. Chat only.",
    apiKeyUrl: "https://platform.deepseek.com/api_keys",
  },
  {
    id: "xai",
    label: "xAI Grok",
    hasEmbeddings: false,
    needsApiKey: true,
    description: "xAI's Grok models. Chat via the OpenAI-compatible API.",
    apiKeyUrl: "https://console.x.ai",
  },
  {
    id: "groq",
    label: "Groq",
    hasEmbeddings: false,
    needsApiKey: true,
    description: "Ultra-fast inference of open-weight models (Llama, Mixtral, Gemma) on Groq's LPUs.",
    apiKeyUrl: "https://console.groq.com/keys",
  },
  {
    id: "cohere",
    label: "Cohere",
    hasEmbeddings: false,
    needsApiKey: true,
    description:
      "Cohere Command-R via the OpenAI-compatible endpoint. Embeddings use a different shape; not wired here.",
    apiKeyUrl: "https://dashboard.cohere.com/api-keys",
  },
  {
    id: "openrouter",
    label: "OpenRouter",
    hasEmbeddings: false,
    needsApiKey: true,
    description:
      "Aggregator that routes one API key across hundreds of upstream models (OpenAI, Anthropic, Llama, Mistral, etc.).",
    apiKeyUrl: "https://openrouter.ai/keys",
  },
  {
    id: "openai_compat",
    label: "OpenAI-Compatible (custom)",
    hasEmbeddings: true,
    needsApiKey: false,
    description:
      "Any other OpenAI-compatible endpoint: LM Studio, Together, vLLM, Ollama gateway, etc. Set your own base URL.",
    needsBaseUrl: true,
    optionalApiKey: true,
  },
  {
    id: "ollama",
    label: "Ollama (local)",
    hasEmbeddings: true,
    needsApiKey: false,
    description: "Fully local inference via the Ollama server. Privacy-first, no cloud calls.",
  },
];

export function providerById(id: string | null | undefined): ProviderInfo | undefined {
  return PROVIDERS.find((p) => p.id === id);
}

/** Document extensions the program indexes (lower case, no dot). */
export const SUPPORTED_EXTENSIONS: readonly string[] = ["pdf", "md", "markdown", "txt", "docx"];
