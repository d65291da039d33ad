// Model roles, providers and the model catalogue ("models.json").
//
// Every model call names a role, never a model. The catalogue (`ModelsConfig`) assigns
// each role a primary model, an optional fallback and a batch flag, lists the models
// with their capabilities and prices, and caps each provider's monthly tokens. It is the
// gateway's served "models_config" and the cached file; both have the JSON form coded
// here:
//
//   {"models": {"<name>": {"provider": "gateway", "id": ..., "capabilities": {...},
//               "price_per_million": {"input": 3, "output": 15}, "price_per_minute": ...}},
//    "providers": {"<name>": <any JSON>},
//    "roles": {"<role wire name>": {"primary": "<name>", "fallback": ..., "batch": false}},
//    "spend_caps": {"monthly_tokens": {"<provider wire name>": 20000000}}}
//
// Unknown role names in "roles" are skipped; unknown provider names fail the document.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/feature_flags.h"
#include "llm/json_value.h"
#include "platform/record.h"

namespace tavrel::llm {

// ---- Roles ----------------------------------------------------------------------------------

enum class ModelRole {
  assistant,
  assistantFast,
  writing,
  writingFast,
  writingMini,
  sessionDigest,
  rollupShort,
  rollupLong,
  wikiPage,
  followupReview,
  identity,
  ruleLearning,
  brief,
  flowNext,
  flowIntent,
  flowSensor,
  flowJudge,
  flowProfile,
  dictation,
  dictationFormat,
  transcription,
  callNotes,
  operatorPlan,
  operatorAct,
  grounding,
  embeddings,
  followupTriage,
  entityAdmit,
  wikiGate,
  searchRerank,
  actGate,
  operatorDecide,
  modelRoute,
  memorySelect,
  memoryJudge,
  intentAct,
  windowRead,
  nextStep,
  citationSupport,
  workPlan,
  workScreenTasks,
  workDone,
  workCommand,
  workContext,
  workCategories,
  assistantClaude,
  listZuzud,
  listZuzudDeep,
};

TAVREL_ENUM_TEXTS(ModelRole, "assistant", "assistant_fast", "writing", "writing_fast",
                  "writing_mini", "session_digest", "rollup_short", "rollup_long", "wiki_page",
                  "followup_review", "identity", "rule_learning", "brief", "flow_next",
                  "flow_intent", "flow_sensor", "flow_judge", "flow_profile", "dictation",
                  "dictation_format", "transcription", "call_notes", "operator_plan",
                  "operator_act", "grounding", "embeddings", "followup_triage", "entity_admit",
                  "wiki_gate", "search_rerank", "act_gate", "operator_decide", "model_route",
                  "memory_select", "memory_judge", "intent_act", "window_read", "next_step",
                  "citation_support", "work_plan", "work_screen_tasks", "work_done", "work_command",
                  "work_context", "work_categories", "assistant_claude", "list_zuzud",
                  "list_zuzud_deep");

// The 48 roles in declaration order.
const std::vector<ModelRole>& allModelRoles();
// The wire name: the case name in snake case ("assistant_fast").
std::string_view rawValue(ModelRole role);
// The role whose wire name equals `text` exactly, or none.
std::optional<ModelRole> modelRoleFromRaw(std::string_view text);

namespace roles {
// Roles that only the gateway's served table assigns (28).
const std::vector<ModelRole>& gatewayOnly();
bool isGatewayOnly(ModelRole role);
// Roles metered in dollars (3).
const std::vector<ModelRole>& dollarMetered();
// Roles answered as calibrated decisions (16).
const std::vector<ModelRole>& decision();
}  // namespace roles

// ---- Providers and references ---------------------------------------------------------------

enum class ProviderID { azureOpenAI, openAI, gemini, gateway, vexolin, anthropic };
TAVREL_ENUM_TEXTS(ProviderID, "azure_openai", "openai", "gemini", "gateway", "vexolin",
                  "anthropic");

const std::vector<ProviderID>& allProviders();
std::string_view rawValue(ProviderID provider);
std::optional<ProviderID> providerFromRaw(std::string_view text);

struct ModelRef {
  ProviderID provider = ProviderID::gateway;
  std::string id;

  static constexpr auto members() {
    return Members{member("provider", &ModelRef::provider), member("id", &ModelRef::id)};
  }

  friend bool operator==(const ModelRef&, const ModelRef&) = default;
  friend auto operator<=>(const ModelRef& a, const ModelRef& b) {
    if (a.provider != b.provider) return a.provider <=> b.provider;
    return a.id.compare(b.id) <=> 0;
  }
};

struct ModelRefHash {
  size_t operator()(const ModelRef& r) const;
};

// ---- Capabilities and prices ----------------------------------------------------------------

struct ModelCapabilities {
  int64_t maxContextTokens = 0;
  bool supportsTools = false;
  bool supportsJSONSchema = false;
  bool supportsBatch = false;
  bool supportsEmbeddings = false;
  bool supportsStreaming = false;
  bool supportsImages = false;
  bool supportsAudio = false;
  bool supportsTranscription = false;

  // Tools, JSON schema, batch and streaming; images and audio as given.
  static ModelCapabilities chat(int64_t maxContextTokens, bool images = false, bool audio = false);
  // Batch and embeddings only.
  static ModelCapabilities embedding(int64_t maxContextTokens);
  // Transcription only, no context.
  static const ModelCapabilities& transcriber();

  static constexpr auto members() {
    using R = ModelCapabilities;
    return Members{member("max_context_tokens", &R::maxContextTokens),
                   member("supports_tools", &R::supportsTools),
                   member("supports_json_schema", &R::supportsJSONSchema),
                   member("supports_batch", &R::supportsBatch),
                   member("supports_embeddings", &R::supportsEmbeddings),
                   member("supports_streaming", &R::supportsStreaming),
                   member("supports_images", &R::supportsImages).orDefault(),
                   member("supports_audio", &R::supportsAudio).orDefault(),
                   member("supports_transcription", &R::supportsTranscription).orDefault()};
  }

  friend bool operator==(const ModelCapabilities&, const ModelCapabilities&) = default;
};

struct ModelPrice {
  double input = 0;   // dollars per million input tokens
  double output = 0;  // dollars per million output tokens

  // Micro-dollars of one call, each side and the total clamped to 0 … 2,147,483,647.
  int64_t costMicros(int64_t inputTokens, int64_t outputTokens) const;

  static constexpr auto members() {
    return Members{member("input", &ModelPrice::input), member("output", &ModelPrice::output)};
  }

  friend bool operator==(const ModelPrice&, const ModelPrice&) = default;
};

struct ModelEntry {
  ProviderID provider = ProviderID::gateway;
  std::optional<std::string> id;
  std::optional<std::string> deployment;
  std::optional<ModelCapabilities> capabilities;
  std::optional<ModelPrice> pricePerMillion;
  std::optional<double> pricePerMinute;  // dollars per minute of audio

  // `deployment` when present, else `id`.
  std::optional<std::string> providerModelName() const;
  // Micro-dollars for transcribing `audioSeconds` (halves away from zero); none without a
  // price per minute or when the result is not a finite 64-bit number.
  std::optional<int64_t> costMicros(double audioSeconds) const;

  static constexpr auto members() {
    using R = ModelEntry;
    return Members{member("provider", &R::provider),
                   member("id", &R::id),
                   member("deployment", &R::deployment),
                   member("capabilities", &R::capabilities),
                   member("price_per_million", &R::pricePerMillion),
                   member("price_per_minute", &R::pricePerMinute)};
  }

  friend bool operator==(const ModelEntry&, const ModelEntry&) = default;
};

struct RoleAssignment {
  std::string primary;
  std::optional<std::string> fallback;
  bool batch = false;

  static constexpr auto members() {
    using R = RoleAssignment;
    return Members{member("primary", &R::primary), member("fallback", &R::fallback),
                   member("batch", &R::batch).orDefault()};
  }

  friend bool operator==(const RoleAssignment&, const RoleAssignment&) = default;
};

struct SpendCaps {
  static constexpr int64_t defaultMonthlyTokens = 20'000'000;
  std::map<ProviderID, int64_t> monthlyTokens;

  // The configured cap when 1 or more; none (uncapped) when 0 or less; the default when
  // the provider is not configured.
  std::optional<int64_t> cap(ProviderID provider) const;

  static constexpr auto members() {
    return Members{member("monthly_tokens", &SpendCaps::monthlyTokens).orDefault()};
  }

  friend bool operator==(const SpendCaps&, const SpendCaps&) = default;
};

// ---- The catalogue --------------------------------------------------------------------------

struct ModelsConfig {
  std::map<std::string, JSONValue> providers;
  std::map<std::string, ModelEntry> models;
  std::map<ModelRole, RoleAssignment> roles;
  SpendCaps spendCaps;

  // The built-in catalogue (20 local roles over seven gateway models).
  static const ModelsConfig& defaultConfig();

  // The entry stored under exactly `name`, or nullptr.
  const ModelEntry* entry(std::string_view name) const;

  // The document as JSON with sorted keys, pretty-printed, "/" unescaped.
  std::string data() const;
  // Creates the file's folder chain and writes `data()` atomically. Throws
  // `platform::FileError` from the file system, or the write error.
  void writeCache(const std::string& path) const;
  // Reads and decodes the file; throws the read error (`platform::FileError`, also for a
  // FIFO, device or folder, which is never read) or the `DecodingError`.
  static ModelsConfig load(const std::string& path);
  // The catalogue in the file when it exists, decodes and assigns every role outside
  // `roles::gatewayOnly()`; otherwise none. Never throws.
  static std::optional<ModelsConfig> cached(const std::string& path);

  // Every assignment must decode; only then are unknown role names dropped.
  static constexpr auto members() {
    using R = ModelsConfig;
    return Members{member("providers", &R::providers), member("models", &R::models),
                   member("roles", &R::roles).skipUnknownKeys(),
                   member("spend_caps", &R::spendCaps).orDefault()};
  }

  friend bool operator==(const ModelsConfig&, const ModelsConfig&) = default;
};

// What the gateway's configuration answer yields (no JSON form of its own).
struct GatewayRouting {
  std::string plan;
  std::string status;
  ModelsConfig modelsConfig;
  FeatureFlags features;

  friend bool operator==(const GatewayRouting&, const GatewayRouting&) = default;
};

// ---- JSON coding ----------------------------------------------------------------------------
// Decoders take the value and its coding path and throw `DecodingError`.

JSONValue toJSON(const ModelRef& ref);
ModelRef modelRefFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
JSONValue toJSON(const ModelCapabilities& c);
ModelCapabilities capabilitiesFromJSON(const JSONValue& v,
                                       const std::vector<std::string>& path = {});
JSONValue toJSON(const ModelPrice& p);
ModelPrice priceFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
JSONValue toJSON(const ModelEntry& e);
ModelEntry modelEntryFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
JSONValue toJSON(const RoleAssignment& r);
RoleAssignment roleAssignmentFromJSON(const JSONValue& v,
                                      const std::vector<std::string>& path = {});
JSONValue toJSON(const SpendCaps& s);
SpendCaps spendCapsFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
JSONValue toJSON(const ModelsConfig& c);
ModelsConfig modelsConfigFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
// Reads a catalogue from JSON bytes; throws `DecodingError`.
ModelsConfig decodeModelsConfig(std::string_view data);

// A provider or role read where a single value is expected; fails naming the text.
ProviderID providerFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});
ModelRole modelRoleFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});

}  // namespace tavrel::llm
