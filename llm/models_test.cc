#include "llm/models.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "llm/golden_test_support.h"
#include "platform/files.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {
namespace {

// The snake-case rule, written independently of the table: split before capitals.
std::string snake(std::string_view caseName) {
  std::string out;
  for (char c : caseName) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back('_');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(ModelRole, WireNamesFollowTheCaseNames) {
  const char* caseNames[] = {
      "assistant",       "assistantFast",  "writing",      "writingFast",     "writingMini",
      "sessionDigest",   "rollupShort",    "rollupLong",   "wikiPage",        "followupReview",
      "identity",        "ruleLearning",   "brief",        "flowNext",        "flowIntent",
      "flowSensor",      "flowJudge",      "flowProfile",  "dictation",       "dictationFormat",
      "transcription",   "callNotes",      "operatorPlan", "operatorAct",     "grounding",
      "embeddings",      "followupTriage", "entityAdmit",  "wikiGate",        "searchRerank",
      "actGate",         "operatorDecide", "modelRoute",   "memorySelect",    "memoryJudge",
      "intentAct",       "windowRead",     "nextStep",     "citationSupport", "workPlan",
      "workScreenTasks", "workDone",       "workCommand",  "workContext",     "workCategories",
      "assistantClaude", "listZuzud",      "listZuzudDeep"};
  ASSERT_EQ(allModelRoles().size(), 48u);
  for (size_t i = 0; i < 48; ++i) {
    EXPECT_EQ(rawValue(allModelRoles()[i]), snake(caseNames[i]));
    EXPECT_EQ(modelRoleFromRaw(snake(caseNames[i])), allModelRoles()[i]);
  }
  EXPECT_FALSE(modelRoleFromRaw("Session_Digest"));
  EXPECT_FALSE(modelRoleFromRaw("session-digest"));
  EXPECT_EQ(roles::gatewayOnly().size(), 28u);
  EXPECT_EQ(roles::dollarMetered().size(), 3u);
  EXPECT_EQ(roles::decision().size(), 16u);
  EXPECT_EQ(std::set<ModelRole>(roles::gatewayOnly().begin(), roles::gatewayOnly().end()).size(),
            28u);
  EXPECT_TRUE(roles::isGatewayOnly(ModelRole::listZuzudDeep));
  EXPECT_FALSE(roles::isGatewayOnly(ModelRole::embeddings));
}

TEST(ProviderID, WireNames) {
  const char* names[] = {"azure_openai", "openai", "gemini", "gateway", "vexolin", "anthropic"};
  ASSERT_EQ(allProviders().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(rawValue(allProviders()[i]), names[i]);
    EXPECT_EQ(providerFromRaw(names[i]), allProviders()[i]);
  }
  EXPECT_FALSE(providerFromRaw("Gateway"));
  EXPECT_FALSE(providerFromRaw("openai "));
}

TEST(ModelPrice, CostMicros) {
  ModelPrice p{3.0, 15.0};
  EXPECT_EQ(p.costMicros(1000, 500), 10500);
  EXPECT_EQ(p.costMicros(10'000'000'000, 0), 2147483647);
  EXPECT_EQ(p.costMicros(-5, 0), 0);
  EXPECT_EQ(p.costMicros(0, 0), 0);
  EXPECT_EQ((ModelPrice{0.5, 0}).costMicros(1, 0), 1);  // 0.5 rounds away from zero
  EXPECT_EQ((ModelPrice{0.25, 0}).costMicros(1, 0), 0);
  EXPECT_EQ((ModelPrice{-1, 2}).costMicros(10, 10), 20);  // a negative side gives 0
  EXPECT_EQ((ModelPrice{std::nan(""), 0}).costMicros(10, 0), 2147483647);
  EXPECT_EQ((ModelPrice{1e9, 1e9}).costMicros(2147483647, 2147483647), 2147483647);
}

TEST(ModelEntry, NamesAndAudioCost) {
  ModelEntry e;
  e.id = "gpt";
  EXPECT_EQ(e.providerModelName(), "gpt");
  e.deployment = "dep";
  EXPECT_EQ(e.providerModelName(), "dep");
  EXPECT_FALSE(ModelEntry{}.providerModelName());
  EXPECT_FALSE(e.costMicros(90));
  e.pricePerMinute = 0.006;
  EXPECT_EQ(e.costMicros(90), 9000);
  e.pricePerMinute = 1e300;
  EXPECT_FALSE(e.costMicros(1e300));
}

TEST(SpendCaps, Cap) {
  SpendCaps caps;
  EXPECT_EQ(caps.cap(ProviderID::openAI), 20'000'000);
  caps.monthlyTokens[ProviderID::openAI] = 0;
  caps.monthlyTokens[ProviderID::gateway] = 5;
  caps.monthlyTokens[ProviderID::gemini] = -3;
  EXPECT_FALSE(caps.cap(ProviderID::openAI));
  EXPECT_EQ(caps.cap(ProviderID::gateway), 5);
  EXPECT_FALSE(caps.cap(ProviderID::gemini));
  EXPECT_EQ(caps.cap(ProviderID::anthropic), 20'000'000);
}

TEST(ModelsConfig, DefaultCatalogueGolden) {
  const ModelsConfig& d = ModelsConfig::defaultConfig();
  EXPECT_EQ(d.roles.size(), 20u);
  for (const auto& [role, a] : d.roles) EXPECT_FALSE(roles::isGatewayOnly(role));
  EXPECT_EQ(d.entry("gpt-5.5")->capabilities->maxContextTokens, 400'000);
  EXPECT_FALSE(d.entry("GPT-5.5"));
  EXPECT_EQ(d.roles.at(ModelRole::dictation).primary, "gpt-transcribe");
  EXPECT_EQ(d.entry("gpt-transcribe")->pricePerMinute, 0.0045);
  // The cache file's exact bytes: pretty, sorted keys, "/" unescaped.
  EXPECT_EQ(d.data(), testing::readGolden("models_default.json"));
  EXPECT_EQ(decodeModelsConfig(testing::readGolden("models_default.json")), d);
}

const char* kCatalogue = R"({
  "providers": {"gateway": {"url": "https://g.example/v1"}},
  "models": {
    "m": {"provider": "vexolin", "id": "m-1", "capabilities": {"max_context_tokens": 10,
          "supports_tools": true, "supports_json_schema": false, "supports_batch": false,
          "supports_embeddings": false, "supports_streaming": true},
          "price_per_million": {"input": 1, "output": 2}, "future": 1}
  },
  "roles": {"session_digest": {"primary": "m", "fallback": "n"}, "Session_Digest": {"primary": "x"},
            "brand_new_role": {"primary": "m", "batch": true}},
  "unknown_member": []
})";

TEST(ModelsConfig, DecodingForgivesUnknownRolesOnly) {
  ModelsConfig c = decodeModelsConfig(kCatalogue);
  ASSERT_EQ(c.roles.size(), 1u);
  EXPECT_EQ(c.roles.at(ModelRole::sessionDigest).fallback, "n");
  EXPECT_FALSE(c.roles.at(ModelRole::sessionDigest).batch);
  const ModelCapabilities& caps = *c.models.at("m").capabilities;
  EXPECT_FALSE(caps.supportsImages || caps.supportsAudio || caps.supportsTranscription);
  EXPECT_TRUE(c.spendCaps.monthlyTokens.empty());
  EXPECT_EQ(c.spendCaps.cap(ProviderID::gateway), 20'000'000);
  // Written back: all nine capability keys, "batch" always, "spend_caps" always.
  JSONValue written = toJSON(c);
  EXPECT_EQ((*written["models"])["m"]->operator[]("capabilities")->objectValue()->size(), 9u);
  EXPECT_EQ((*written["roles"])["session_digest"]->jsonText(),
            R"({"batch":false,"fallback":"n","primary":"m"})");
  EXPECT_EQ(written["spend_caps"]->jsonText(), R"({"monthly_tokens":{}})");
  EXPECT_EQ(modelsConfigFromJSON(written), c);
  EXPECT_NE(c.data().find("https://g.example/v1"), std::string::npos);
}

TEST(ModelsConfig, DecodingErrors) {
  using K = DecodingError::Kind;
  struct Case {
    const char* json;
    K kind;
    const char* path;
  };
  const Case cases[] = {
      {R"({"models":{},"roles":{}})", K::keyNotFound, ""},
      {R"({"providers":{},"roles":{}})", K::keyNotFound, ""},
      {R"({"providers":{},"models":{}})", K::keyNotFound, ""},
      {R"({"providers":null,"models":{},"roles":{}})", K::valueNotFound, "providers"},
      {R"({"providers":[],"models":{},"roles":{}})", K::typeMismatch, "providers"},
      {R"({"providers":{},"models":{"m":{}},"roles":{}})", K::keyNotFound, "models.m"},
      {R"({"providers":{},"models":{"m":{"provider":"Gateway"}},"roles":{}})", K::dataCorrupted,
       "models.m.provider"},
      {R"({"providers":{},"models":{"m":{"provider":"gateway","id":5}},"roles":{}})",
       K::typeMismatch, "models.m.id"},
      {R"({"providers":{},"models":{"m":{"provider":"gateway","capabilities":{"max_context_tokens":1,"supports_tools":true,"supports_json_schema":true,"supports_batch":true,"supports_embeddings":true}}},"roles":{}})",
       K::keyNotFound, "models.m.capabilities"},
      {R"({"providers":{},"models":{"m":{"provider":"gateway","capabilities":{"max_context_tokens":1.5,"supports_tools":true,"supports_json_schema":true,"supports_batch":true,"supports_embeddings":true,"supports_streaming":true}}},"roles":{}})",
       K::dataCorrupted, "models.m.capabilities.max_context_tokens"},
      {R"({"providers":{},"models":{"m":{"provider":"gateway","capabilities":{"max_context_tokens":1,"supports_tools":1,"supports_json_schema":true,"supports_batch":true,"supports_embeddings":true,"supports_streaming":true}}},"roles":{}})",
       K::typeMismatch, "models.m.capabilities.supports_tools"},
      {R"({"providers":{},"models":{"m":{"provider":"gateway","price_per_million":{"input":1}}},"roles":{}})",
       K::keyNotFound, "models.m.price_per_million"},
      {R"({"providers":{},"models":{},"roles":{"unknown_role":{"batch":true}}})", K::keyNotFound,
       "roles.unknown_role"},
      {R"({"providers":{},"models":{},"roles":{"brief":{"primary":"m","batch":"yes"}}})",
       K::typeMismatch, "roles.brief.batch"},
      {R"({"providers":{},"models":{},"roles":{},"spend_caps":{"monthly_tokens":{"openai ":5}}})",
       K::dataCorrupted, "spend_caps.monthly_tokens.openai "},
      {R"({"providers":{},"models":{},"roles":{},"spend_caps":{"monthly_tokens":{"openai":"5"}}})",
       K::typeMismatch, "spend_caps.monthly_tokens.openai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      decodeModelsConfig(c.json);
      ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.pathText(), c.path);
    }
  }
  // A provider read as a single value names the invalid text.
  try {
    providerFromJSON(JSONValue("Gateway"));
    FAIL();
  } catch (const DecodingError& e) {
    EXPECT_NE(e.description().find("Gateway"), std::string::npos);
  }
}

TEST(ModelsConfig, SpendCapsRoundTrip) {
  ModelsConfig c = decodeModelsConfig(
      R"({"providers":{},"models":{},"roles":{},"spend_caps":{"monthly_tokens":{"openai":0,"gateway":5}}})");
  EXPECT_FALSE(c.spendCaps.cap(ProviderID::openAI));
  EXPECT_EQ(c.spendCaps.cap(ProviderID::gateway), 5);
  EXPECT_EQ(c.spendCaps.cap(ProviderID::vexolin), 20'000'000);
  EXPECT_EQ(toJSON(c.spendCaps).jsonText(), R"({"monthly_tokens":{"gateway":5,"openai":0}})");
}

class CatalogueFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavrel-models-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(CatalogueFiles, WriteCacheAndReadBack) {
  std::string path = dir_ + "/a/b/gateway-models.json";
  EXPECT_FALSE(ModelsConfig::cached(path));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/a"));
  ModelsConfig c = ModelsConfig::defaultConfig();
  c.roles[ModelRole::listZuzud] = RoleAssignment{"gpt-5.5", std::nullopt, false};
  c.writeCache(path);
  auto back = ModelsConfig::cached(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);

  // Without a local role the cache is refused, though `load` still reads it.
  ModelsConfig missing = c;
  missing.roles.erase(ModelRole::embeddings);
  missing.writeCache(path);
  EXPECT_FALSE(ModelsConfig::cached(path));
  EXPECT_EQ(ModelsConfig::load(path), missing);

  std::ofstream(path) << "not json";
  EXPECT_FALSE(ModelsConfig::cached(path));
  EXPECT_THROW(ModelsConfig::load(path), DecodingError);
  EXPECT_THROW(ModelsConfig::load(dir_ + "/none.json"), Error);
}

TEST_F(CatalogueFiles, FeatureFlagsCache) {
  const JSONValue served = *JSONValue::parse(
      R"({"list_zuzud":"on","island_claude":true,"n":2,"f":0.5,"arr":[1],"obj":{},"nil":null,"u":"a/b"})");
  FeatureFlags flags = FeatureFlags::fromJSON(&served);
  EXPECT_EQ(flags.values, (std::map<std::string, std::string>{{"list_zuzud", "on"},
                                                              {"island_claude", "true"},
                                                              {"n", "2"},
                                                              {"f", "0.5"},
                                                              {"u", "a/b"}}));
  std::string path = dir_ + "/x/served-features.json";
  flags.writeCache(path);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, R"({"f":"0.5","island_claude":"true","list_zuzud":"on","n":"2","u":"a\/b"})");
  EXPECT_EQ(FeatureFlags::cached(path), flags);
  std::ofstream(path) << "[1]";
  EXPECT_EQ(FeatureFlags::cached(path), FeatureFlags{});
  std::ofstream(path) << "nope";
  EXPECT_FALSE(FeatureFlags::cached(path));
  EXPECT_FALSE(FeatureFlags::cached(dir_ + "/missing.json"));
}

// Odd files where a cache should be: nothing blocks, nothing is read, nothing changes.
TEST_F(CatalogueFiles, OddCacheFilesAreRefused) {
  std::string fifo = dir_ + "/fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir_ + "/folder.json";
  std::filesystem::create_directory(folder);
  std::string device = dir_ + "/device.json";
  std::filesystem::create_symlink("/dev/zero", device);
  std::string dangling = dir_ + "/dangling.json";
  std::filesystem::create_symlink(dir_ + "/gone", dangling);
  for (const std::string& path : {fifo, folder, device, dangling}) {
    EXPECT_FALSE(ModelsConfig::cached(path)) << path;
    EXPECT_THROW(ModelsConfig::load(path), platform::FileError) << path;
    EXPECT_FALSE(FeatureFlags::cached(path)) << path;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A truncated copy is no catalogue, and stays as it was.
  std::string path = dir_ + "/gateway-models.json";
  std::string text = ModelsConfig::defaultConfig().data();
  std::ofstream(path) << text.substr(0, text.size() / 2);
  EXPECT_FALSE(ModelsConfig::cached(path));
  EXPECT_EQ(std::filesystem::file_size(path), text.size() / 2);
}

TEST(FeatureFlags, Readers) {
  struct Case {
    std::optional<std::string> listZuzud, island;
    ListZuzudFeature lz;
    IslandClaudeFeature ic;
    bool islandOnClaude;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, ListZuzudFeature::unset, IslandClaudeFeature::unset, false},
      {" ON\n", std::nullopt, ListZuzudFeature::on, IslandClaudeFeature::unset, true},
      {"legacy", std::nullopt, ListZuzudFeature::legacy, IslandClaudeFeature::unset, false},
      {"true", "false", ListZuzudFeature::unset, IslandClaudeFeature::off, false},
      {"on", "off", ListZuzudFeature::on, IslandClaudeFeature::off, false},
      {"off", "True", ListZuzudFeature::off, IslandClaudeFeature::on, true},
      {"x", "maybe", ListZuzudFeature::unset, IslandClaudeFeature::unset, false},
  };
  for (const auto& c : cases) {
    FeatureFlags f;
    if (c.listZuzud) f.values["list_zuzud"] = *c.listZuzud;
    if (c.island) f.values["island_claude"] = *c.island;
    EXPECT_EQ(f.listZuzud(), c.lz);
    EXPECT_EQ(f.islandClaude(), c.ic);
    EXPECT_EQ(f.islandOnClaude(), c.islandOnClaude);
  }
  EXPECT_TRUE(forcesLegacy(ListZuzudFeature::off));
  EXPECT_FALSE(forcesLegacy(ListZuzudFeature::unset));
  GatewayFeatures holder;
  EXPECT_EQ(holder.listZuzud(), ListZuzudFeature::unset);
  holder.update(FeatureFlags(std::map<std::string, std::string>{{"list_zuzud", "on"}}));
  EXPECT_TRUE(holder.islandOnClaude());
}

}  // namespace
}  // namespace tavrel::llm
