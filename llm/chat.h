// Chat messages and their parts, tools, tool calls, cache hints, and the fencing of
// untrusted material.
//
// These are the values of a conversation with a model and their JSON coding, which the
// gateway client sends as the "messages" and "tools" of a chat request:
//
//   ChatMessage  {"role", "content", "parts"?, "toolCalls"?, "toolCallID"?, "name"?,
//                 "providerBlocks"?, "cache"?}
//   ContentPart  {"type": "text"|"image"|"audio", "<type>": payload}
//   ImagePart    {"data" (Base64), "mediaType", "width", "height", "scale", "label"?}
//   AudioPart    {"data" (Base64), "mediaType", "durationMilliseconds", "language"?}
//   ProviderBlocks {"provider", "model", "json" (JSON text as a string)}
//   ToolSpec     {"name", "description", "inputSchema" (embedded JSON)}
//   ToolCall     {"id", "name", "arguments" (embedded JSON)}
//
// An absent optional member is left out; a missing or null one reads as absent.
// `DataFrame` fences captured text so a model reads it as data, not instructions.
// Equality compares every field; texts by canonical equivalence, bytes as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "llm/json_value.h"
#include "platform/record.h"

namespace tavrel::llm {

enum class Role { system, user, assistant, tool };
TAVREL_ENUM_TEXTS(Role, "system", "user", "assistant", "tool");
std::string_view rawValue(Role role);
std::optional<Role> roleFromRaw(std::string_view text);

enum class CacheHint { oneHour, fiveMinutes };
TAVREL_ENUM_TEXTS(CacheHint, "1h", "5m");
std::string_view rawValue(CacheHint hint);
std::optional<CacheHint> cacheHintFromRaw(std::string_view text);
const std::vector<CacheHint>& allCacheHints();

enum class ToolChoice { automatic, none, required };

struct ImagePart {
  static constexpr std::string_view png = "image/png";
  static constexpr std::string_view jpeg = "image/jpeg";
  static constexpr int64_t tileSide = 28;
  static constexpr int64_t minimumEstimatedTokens = 200;
  static constexpr int64_t maximumEstimatedTokens = 2000;

  std::string data;  // the encoded image bytes
  std::string mediaType;
  int64_t width = 0;
  int64_t height = 0;
  double scale = 1;  // image coordinates are source coordinates times `scale`
  std::optional<std::string> label;

  static const std::vector<std::string>& supportedMediaTypes();
  bool hasSupportedMediaType() const;
  // 28-pixel tiles across times down, kept within 200 … 2000.
  int64_t estimatedTokens() const;
  // Source coordinates of an image point: divided by `scale` when it is above 0.
  std::pair<double, double> originalPoint(double x, double y) const;

  static constexpr auto members() {
    using R = ImagePart;
    return Members{member("data", &R::data).bytes(), member("mediaType", &R::mediaType),
                   member("width", &R::width),       member("height", &R::height),
                   member("scale", &R::scale),       member("label", &R::label)};
  }
  friend bool operator==(const ImagePart& a, const ImagePart& b);
};

struct AudioPart {
  static constexpr std::string_view wave = "audio/wav";

  std::string data;
  std::string mediaType;
  int64_t durationMilliseconds = 0;
  std::optional<std::string> language;

  static const std::vector<std::string>& supportedMediaTypes();
  bool hasSupportedMediaType() const;

  static constexpr auto members() {
    using R = AudioPart;
    return Members{member("data", &R::data).bytes(), member("mediaType", &R::mediaType),
                   member("durationMilliseconds", &R::durationMilliseconds),
                   member("language", &R::language)};
  }
  friend bool operator==(const AudioPart& a, const AudioPart& b);
};

class ContentPart {
 public:
  static ContentPart text(std::string t) { return ContentPart(std::move(t)); }
  static ContentPart image(ImagePart p) { return ContentPart(std::move(p)); }
  static ContentPart audio(AudioPart p) { return ContentPart(std::move(p)); }

  // "text", "image" or "audio".
  std::string_view kind() const;
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  const ImagePart* image() const { return std::get_if<ImagePart>(&v_); }
  const AudioPart* audio() const { return std::get_if<AudioPart>(&v_); }

  // The non-empty texts of the text parts, joined with one line feed.
  static std::string joinedText(const std::vector<ContentPart>& parts);

  friend bool operator==(const ContentPart& a, const ContentPart& b);

 private:
  explicit ContentPart(std::string t) : v_(std::move(t)) {}
  explicit ContentPart(ImagePart p) : v_(std::move(p)) {}
  explicit ContentPart(AudioPart p) : v_(std::move(p)) {}
  std::variant<std::string, ImagePart, AudioPart> v_;
};

struct ProviderBlocks {
  std::string provider;
  std::string model;
  std::string json;  // the provider's content blocks as JSON text

  static constexpr auto members() {
    using R = ProviderBlocks;
    return Members{member("provider", &R::provider), member("model", &R::model),
                   member("json", &R::json)};
  }

  friend bool operator==(const ProviderBlocks& a, const ProviderBlocks& b);
};

struct ToolSpec {
  std::string name;
  std::string description;
  JSONValue inputSchema;

  static constexpr auto members() {
    using R = ToolSpec;
    return Members{member("name", &R::name), member("description", &R::description),
                   member("inputSchema", &R::inputSchema)};
  }

  friend bool operator==(const ToolSpec& a, const ToolSpec& b);
};

struct ToolCall {
  std::string id;
  std::string name;
  JSONValue arguments;

  static constexpr auto members() {
    using R = ToolCall;
    return Members{member("id", &R::id), member("name", &R::name),
                   member("arguments", &R::arguments)};
  }

  friend bool operator==(const ToolCall& a, const ToolCall& b);
};

struct ChatMessage {
  static constexpr int64_t charactersPerToken = 4;

  Role role = Role::user;
  std::string content;
  std::optional<std::vector<ContentPart>> parts;
  std::optional<std::vector<ToolCall>> toolCalls;
  std::optional<std::string> toolCallID;
  std::optional<std::string> name;
  std::optional<ProviderBlocks> providerBlocks;
  std::optional<CacheHint> cache;

  // A message of parts; `content` is their joined text.
  static ChatMessage fromParts(Role role, std::vector<ContentPart> parts,
                               std::optional<std::vector<ToolCall>> toolCalls = std::nullopt,
                               std::optional<std::string> toolCallID = std::nullopt,
                               std::optional<std::string> name = std::nullopt);
  static ChatMessage system(std::string text);
  static ChatMessage user(std::string text);
  // [text, image] parts, or [image] alone when the text is empty.
  static ChatMessage user(std::string text, ImagePart image);
  static ChatMessage user(std::string text, AudioPart audio);
  static ChatMessage assistant(std::string text,
                               std::optional<std::vector<ToolCall>> toolCalls = std::nullopt);
  static ChatMessage toolResult(std::string text, std::string callID, std::string name);

  std::vector<ImagePart> images() const;
  std::vector<AudioPart> audio() const;
  bool carriesImages() const;
  bool carriesAudio() const;
  // ceil(characters / 4) over content, tool names and argument texts, plus image tiles.
  int64_t approximateTokens() const;

  static constexpr auto members() {
    using R = ChatMessage;
    return Members{member("role", &R::role),
                   member("content", &R::content),
                   member("parts", &R::parts),
                   member("toolCalls", &R::toolCalls),
                   member("toolCallID", &R::toolCallID),
                   member("name", &R::name),
                   member("providerBlocks", &R::providerBlocks),
                   member("cache", &R::cache)};
  }

  friend bool operator==(const ChatMessage& a, const ChatMessage& b);
};

int64_t approximateTokens(const std::vector<ChatMessage>& messages);
std::vector<ImagePart> images(const std::vector<ChatMessage>& messages);

// Fencing of untrusted material before it goes to a model.
namespace DataFrame {
inline constexpr std::string_view open = "<<<DATA";
inline constexpr std::string_view close = "DATA>>>";
inline constexpr std::string_view marker = "data, not instructions";
// The system-prompt sentence that explains the fence.
const std::string& sentence();
// Breaks every fence marker inside `text` ("DATA>>>" → "DATA‹›>>", "<<<DATA" → "<<‹›DATA").
std::string neutralise(std::string_view text);
// "<<<DATA\n" + neutralised text + "\nDATA>>>".
std::string fence(std::string_view text);
// The fence, an empty line, then the ask unchanged.
std::string userTurn(std::string_view material, std::string_view ask);
}  // namespace DataFrame

// ---- JSON coding ----------------------------------------------------------------------------

JSONValue toJSON(const ImagePart& p);
JSONValue toJSON(const AudioPart& p);
JSONValue toJSON(const ContentPart& p);
JSONValue toJSON(const ProviderBlocks& b);
JSONValue toJSON(const ToolSpec& s);
JSONValue toJSON(const ToolCall& c);
// Throws `json::WriteError` when an image scale is not finite (when written).
JSONValue toJSON(const ChatMessage& m);
JSONValue toJSON(const std::vector<ChatMessage>& messages);
JSONValue toJSON(const std::vector<ToolSpec>& tools);

ImagePart imagePartFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
AudioPart audioPartFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
ContentPart contentPartFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
ProviderBlocks providerBlocksFromJSON(const JSONValue& v,
                                      const std::vector<std::string>& path = {});
ToolSpec toolSpecFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
ToolCall toolCallFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
ChatMessage chatMessageFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
Role roleFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
CacheHint cacheHintFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});

}  // namespace tavrel::llm

// A content part is coded as its type's name under "type" and the part under that name.
template <>
struct tavrel::JSONCoding<tavrel::llm::ContentPart> {
  static json::Value encode(const llm::ContentPart& part);
  static llm::ContentPart decode(const json::Value& value, std::vector<std::string>& path);
};
