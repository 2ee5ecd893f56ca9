// Model listing per provider family: OpenAI-style, Anthropic, Gemini and Ollama.
#include "llm/models.hpp"

#include "core/secure_wipe.hpp"
#include "core/text.hpp"
#include "llm/detail/wire.hpp"
#include "llm/gemini.hpp"
#include "llm/ollama.hpp"
#include "settings/keyring_store.hpp"

namespace tovik {

namespace {

// One GET whose reply must be a JSON object; errors name `provider`.
Result<Json> fetch_listing(std::string_view provider, const HttpClient& client, const HttpRequest& request) {
  // Failures are sorted by stage: no reply gives a transport error, a bad status gives the "list
  // models" error with the open stream at hand, and an unreadable body gives an http error.
  auto stream = client.send(request, HttpMode::buffered);
  if (!stream) return fail(llm_detail::transport_error(provider, stream.error()));
  const int status = (*stream)->status();
  if (!http_success(status)) return fail(llm_detail::status_error(provider, "list models", **stream));
  auto text = (*stream)->read_all();
  if (!text) return fail(text.error());
  auto reply = llm_detail::decode_body(*text);
  if (!reply) return fail((*stream)->redact(reply.error()));
  // list_member looks up its key without testing the type, so a reply such as a bare list has to
  // be stopped here.
  if (!reply->is_object()) return fail(AppError::http("error decoding response body: expected an object"));
  return reply;
}

// The array under `key`; a missing key is the empty list.
Result<Json> list_member(const Json& reply, std::string_view key) {
  const auto it = reply.find(key);
  if (it == reply.end()) return Json::array();
  if (!it->is_array())
    return fail(AppError::http("error decoding response body: `" + std::string(key) + "` is not a list"));
  return *it;
}

// The string member `key` of every entry; an entry without it makes the reply unreadable.
Result<std::vector<std::string>> string_members(const Json& entries, std::string_view key) {
  std::vector<std::string> out;
  for (const Json& entry : entries) {
    // find is only called on objects; for anything else the end iterator stands in, and the test
    // below rejects the entry.
    const auto it = entry.is_object() ? entry.find(key) : entry.end();
    if (!entry.is_object() || it == entry.end() || !it->is_string()) {
      return fail(
          AppError::http("error decoding response body: an entry without `" + std::string(key) + "`"));
    }
    out.push_back(it->get<std::string>());
  }
  return out;
}

// Differs from the OpenAI-style listing in its headers and its flags: the key goes in "x-api-key"
// beside a version header, and model names are not examined.
Result<std::vector<ModelInfo>> list_anthropic_models(std::string_view base_url, std::string_view key,
                                                     const HttpClient& client) {
  llm_detail::SecretRequest req;
  req.request.url = join_url(base_url, "/models");
  req.request.headers.push_back({"x-api-key", std::string(key)});
  req.request.secrets.emplace_back(key);
  req.request.headers.push_back({"anthropic-version", "2023-06-01"});
  auto reply = fetch_listing("anthropic", client, req.request);
  if (!reply) return fail(reply.error());
  auto data = list_member(*reply, "data");
  if (!data) return fail(data.error());
  auto ids = string_members(*data, "id");
  if (!ids) return fail(ids.error());
  std::vector<ModelInfo> out;
  // Every Anthropic model is marked as chat only, in line with build_embed_provider, which refuses
  // this provider.
  for (std::string& id : *ids) out.push_back(ModelInfo{std::move(id), true, false});
  return out;
}

// Entries that are not strings are ignored instead of failing the listing.
bool contains(const Json& methods, std::string_view wanted) {
  for (const Json& method : methods) {
    if (method.is_string() && method.get_ref<const std::string&>() == wanted) return true;
  }
  return false;
}

Result<std::vector<ModelInfo>> list_gemini_models(std::string_view base_url, std::string_view key,
                                                  const HttpClient& client) {
  llm_detail::SecretRequest req;
  // The key is percent-encoded so that no character of it can change what the query says.
  req.request.url = join_url(base_url, "/models?key=") + percent_encode(key);
  req.request.secrets.emplace_back(key);
  auto reply = fetch_listing("gemini", client, req.request);
  // The key sits in the URL of this request, so request errors are stripped of it here. The later
  // errors are built from fixed texts and member names.
  if (!reply) return fail(llm_detail::without_secret(reply.error(), key));
  auto models = list_member(*reply, "models");
  if (!models) return fail(models.error());
  std::vector<ModelInfo> out;
  for (const Json& model : *models) {
    const auto name = model.is_object() ? model.find("name") : model.end();
    if (!model.is_object() || name == model.end() || !name->is_string()) {
      return fail(AppError::http("error decoding response body: an entry without `name`"));
    }
    // A model without the methods member keeps this empty list and is still reported, with both
    // flags false. A member of another type fails the whole listing.
    Json methods = Json::array();
    if (const auto it = model.find("supported_generation_methods"); it != model.end()) {
      if (!it->is_array()) {
        return fail(
            AppError::http("error decoding response body: `supported_generation_methods` is not a list"));
      }
      methods = *it;
    }
    std::string_view id = name->get_ref<const std::string&>();
    // Drops the 7-character prefix so that the id has the short form gemini_model_name produces.
    if (id.starts_with("models/")) id.remove_prefix(7);
    // Either generate method is enough for chat. For example, "models/abc" with only
    // "embedContent" becomes id "abc", chat false, embed true; a model listing both kinds gets
    // both flags.
    out.push_back(ModelInfo{
        std::string(id), contains(methods, "generateContent") || contains(methods, "streamGenerateContent"),
        contains(methods, "embedContent")});
  }
  return out;
}

// Uses a short-lived provider object for the request. The names come back without capabilities, so
// the flags are derived from each name.
Result<std::vector<ModelInfo>> list_ollama(const OllamaConfig& config, const HttpClient& client) {
  OllamaProvider ollama(config.base_url, config.embed_model, config.chat_model, client);
  auto names = ollama.ollama_list_models();
  if (!names) return fail(names.error());
  std::vector<ModelInfo> out;
  for (std::string& name : *names) out.push_back(model_info_by_name(std::move(name)));
  return out;
}

// These providers are listed even without a stored key: the request then goes out with no
// Authorization header, and the server decides. "openai" is left out because its key is required.
bool is_keyed_openai_style(std::string_view name) {
  return name == "mistral" || name == "cohere" || name == "deepseek" || name == "xai" || name == "groq" ||
         name == "openrouter";
}

// Expects a name the caller has already checked, because anything unmatched falls through to
// openrouter. A name added to is_keyed_openai_style needs a line here too, or its listing would
// query the wrong server. The reference points into `p`.
const std::string& openai_style_base(const Providers& p, std::string_view name) {
  if (name == "openai") return p.openai.base_url;
  if (name == "openai_compat") return p.openai_compat.base_url;
  if (name == "mistral") return p.mistral.base_url;
  if (name == "cohere") return p.cohere.base_url;
  if (name == "deepseek") return p.deepseek.base_url;
  if (name == "xai") return p.xai.base_url;
  if (name == "groq") return p.groq.base_url;
  return p.openrouter.base_url;
}

}  // namespace

Json model_info_to_json(const ModelInfo& info) {
  Json out = Json::object();
  out["id"] = info.id;
  out["supports_chat"] = info.supports_chat;
  out["supports_embed"] = info.supports_embed;
  return out;
}

ModelInfo model_info_by_name(std::string id) {
  // ASCII lower-casing finds "embed" exactly where full Unicode lower-casing would: no character outside
  // ASCII lower-cases to e, m, b or d.
  const bool embed = ascii_lower(id).find("embed") != std::string::npos;
  // The flag is computed before the id is moved from. An id like "my-Embed-v2" gives embed true
  // and chat false; "my-chat-v2" gives the reverse.
  return ModelInfo{std::move(id), !embed, embed};
}

Result<std::vector<ModelInfo>> list_openai_style_models(std::string_view provider, std::string_view base_url,
                                                        std::string_view api_key, const HttpClient& client) {
  llm_detail::SecretRequest req;
  req.request.url = join_url(base_url, "/models");
  // An empty key must not produce a bare "Bearer " header, so both the header and the secret entry
  // are left out.
  if (!api_key.empty()) {
    req.request.headers.push_back({"Authorization", "Bearer " + std::string(api_key)});
    req.request.secrets.emplace_back(api_key);
  }
  auto reply = fetch_listing(provider, client, req.request);
  if (!reply) return fail(reply.error());
  auto data = list_member(*reply, "data");
  if (!data) return fail(data.error());
  auto ids = string_members(*data, "id");
  if (!ids) return fail(ids.error());
  std::vector<ModelInfo> out;
  // The flags are a guess from the id, since only "id" is read from each entry.
  for (std::string& id : *ids) out.push_back(model_info_by_name(std::move(id)));
  return out;
}

Result<std::vector<ModelInfo>> list_provider_models(const Settings& settings, SecretStore& secrets,
                                                    std::string_view provider,
                                                    const ListingClients& clients) {
  const Providers& p = settings.providers;
  // Returns before the key store is touched, and uses the separate client with the longer default
  // limit.
  if (provider == "ollama") return list_ollama(p.ollama, clients.ollama);
  const bool known = provider == "openai" || provider == "openai_compat" || provider == "anthropic" ||
                     provider == "gemini" || is_keyed_openai_style(provider);
  if (!known) return fail(AppError::provider_not_configured(std::string(provider)));

  // Any failure to read the key, a missing entry included, gives the empty key.
  std::string key;
  // `stored` is the Result and *stored the optional inside it; both must hold before the string is
  // moved out. A store failure is therefore treated like a missing entry, unlike in
  // build_chat_provider, where it is returned as an error for the keyed providers.
  if (auto stored = get_api_key(secrets, provider); stored && *stored) key = std::move(**stored);
  // Declared after `key`, so it is destroyed first, while the string still exists. It covers every
  // return below, early errors included.
  WipeOnExit wipe_key(key);

  // Only these three fail here without a key; for the rest an empty key is passed on.
  const bool key_required = provider == "openai" || provider == "anthropic" || provider == "gemini";
  if (key_required && key.empty()) return fail(AppError::missing_api_key(std::string(provider)));
  if (provider == "anthropic") return list_anthropic_models(p.anthropic.base_url, key, clients.listing);
  if (provider == "gemini") return list_gemini_models(p.gemini.base_url, key, clients.listing);
  if (provider == "openai_compat" && p.openai_compat.base_url.empty()) {
    return fail(AppError::provider_not_configured("openai_compat"));
  }
  // Left over here are "openai", "openai_compat" and the is_keyed_openai_style names, which are
  // the names openai_style_base can tell apart.
  return list_openai_style_models(provider, openai_style_base(p, provider), key, clients.listing);
}

}  // namespace tovik
