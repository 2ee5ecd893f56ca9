// One block rewritten by the chat model. The user's pictures never travel to the model and are never
// lost: the lenient reader turns every image into an AI suggestion, so the original sources are put back.
#include "slides/rewrite_block.hpp"

#include <utility>
#include <vector>

#include "core/cancel.hpp"
#include "slides/generator.hpp"
#include "slides/join_error.hpp"
#include "slides/lenient_block.hpp"
#include "slides/store.hpp"

namespace tovik {

namespace {

// Replaces the base64 text of every embedded picture, at any depth, so megabytes never go to the model.
void omit_image_data(Json& value) {
  if (value.is_array()) {
    for (Json& item : value) omit_image_data(item);
    return;
  }
  if (!value.is_object()) return;
  auto kind = value.find("kind");
  auto src = value.find("src");
  if (kind != value.end() && *kind == "image" && src != value.end() && src->is_object()) {
    auto type = src->find("type");
    if (type != src->end() && *type == "data_url" && src->contains("base64")) {
      (*src)["base64"] = kOmittedImageData;
    }
  }
  for (auto& [key, item] : value.items()) {
    if (key != "src") omit_image_data(item);
  }
}

Result<Json> parse_reply_json(std::string_view text) {
  auto parsed = parse_json_strict(text, kMaxJsonDepth);
  if (!parsed) return fail(AppError::json(std::move(parsed).error()));
  return std::move(*parsed);
}

// The text of `key` when the reply gave it as a string.
std::optional<std::string> reply_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The rewritten image keeps the user's picture; alt and caption come from the reply when it gives
// them as strings.
void keep_picture(const SlideBlock::Image& original, const Json& raw, SlideBlock::Image& rewritten) {
  rewritten.src = original.src;
  rewritten.alt = reply_text(raw, "alt").value_or(original.alt);
  if (auto caption = reply_text(raw, "caption")) {
    rewritten.caption = std::move(caption);
  } else {
    rewritten.caption = original.caption;
  }
}

// The raw objects of the images a lenient read of a columns value keeps, in reading order (columns in
// order, blocks in order), found by reading each nested element the way the lenient reader does.
std::vector<const Json*> raw_column_images(const Json& raw) {
  std::vector<const Json*> images;
  auto columns = raw.find("columns");
  if (columns == raw.end() || !columns->is_array()) return images;
  for (const Json& column : *columns) {
    if (!column.is_object()) continue;
    auto blocks = column.find("blocks");
    if (blocks == column.end() || !blocks->is_array()) continue;
    for (const Json& inner : *blocks) {
      auto block = lenient_block_from_value(inner);
      if (!block || !std::holds_alternative<SlideBlock::Image>(block->value)) continue;
      if (clamp_block(std::move(*block))) images.push_back(&inner);
    }
  }
  return images;
}

std::vector<const SlideBlock::Image*> column_images(const SlideBlock::Columns& columns) {
  std::vector<const SlideBlock::Image*> images;
  for (const ColumnContent& column : columns.columns) {
    for (const SlideBlock& block : column.blocks) {
      if (const auto* image = std::get_if<SlideBlock::Image>(&block.value)) images.push_back(image);
    }
  }
  return images;
}

// Puts the original pictures back: for an image rewritten as an image, and for the images of a columns
// block rewritten as columns, the k-th image of the reply taking the k-th image of the original.
void keep_original_pictures(const SlideBlock& original, const Json& raw, SlideBlock& rewritten) {
  if (const auto* before = std::get_if<SlideBlock::Image>(&original.value)) {
    if (auto* after = std::get_if<SlideBlock::Image>(&rewritten.value)) keep_picture(*before, raw, *after);
    return;
  }
  const auto* before = std::get_if<SlideBlock::Columns>(&original.value);
  auto* after = std::get_if<SlideBlock::Columns>(&rewritten.value);
  if (!before || !after) return;
  const std::vector<const SlideBlock::Image*> originals = column_images(*before);
  const std::vector<const Json*> raws = raw_column_images(raw);
  std::size_t k = 0;
  for (ColumnContent& column : after->columns) {
    for (SlideBlock& block : column.blocks) {
      auto* image = std::get_if<SlideBlock::Image>(&block.value);
      if (!image) continue;
      if (k < originals.size() && k < raws.size()) keep_picture(*originals[k], *raws[k], *image);
      ++k;
    }
  }
}

}  // namespace

std::string rewrite_user_message(const SlideBlock& block, std::string_view instruction) {
  Json value = block_to_value(block);
  omit_image_data(value);
  std::string message = "Original block JSON:\n";
  message += to_json_text(value);
  message += "\n\nUser instruction:\n";
  message += instruction;
  message += "\n\nReturn the rewritten block JSON now.";
  return message;
}

Result<SlideBlock> block_from_rewrite_reply(const SlideBlock& original, std::string_view reply) {
  auto value = read_model_reply(reply, parse_reply_json);
  if (!value) return fail(std::move(value).error());
  auto block = lenient_block_from_value(*value);
  if (!block) return fail(AppError::other(std::move(block).error()));
  keep_original_pictures(original, *value, *block);
  auto clamped = clamp_block(std::move(*block));
  if (!clamped) return fail(AppError::other("rewrite produced an empty block; nothing to apply"));
  return std::move(*clamped);
}

Result<SlideBlock> rewrite_block(std::shared_ptr<ChatProvider> provider,
                                 const std::filesystem::path& data_dir, const BlockRewrite& request) {
  auto deck = run_slide_work("load join error", [&] { return load_deck(data_dir, request.deck_id); });
  if (!deck) return fail(std::move(deck).error());

  const Slide* slide = nullptr;
  for (const Slide& s : deck->slides) {
    if (s.id == request.slide_id) {
      slide = &s;
      break;
    }
  }
  if (!slide) {
    return fail(AppError::other("slide " + request.slide_id + " not found in deck " + request.deck_id));
  }
  if (request.block_index >= slide->blocks.size()) {
    return fail(AppError::other("block index " + std::to_string(request.block_index) +
                                " out of range on slide " + request.slide_id));
  }
  const SlideBlock& original = slide->blocks[request.block_index];

  // A fresh token that nothing registers: the rewrite cannot be cancelled.
  std::vector<ChatMessage> messages{{"system", std::string(kRewriteSystemPrompt)},
                                    {"user", rewrite_user_message(original, request.instruction)}};
  auto reply = complete_chat(std::move(provider), std::move(messages), CancelToken::make());
  if (!reply) return fail(std::move(reply).error());
  return block_from_rewrite_reply(original, *reply);
}

}  // namespace tovik
