#include "llm/feature_flags.h"

#include "llm/cache_files.h"

#include "platform/files.h"
#include "platform/json.h"
#include "platform/text.h"

namespace tavrel::llm {
namespace {

std::string normalisedFlag(const std::string& s) {
  std::string out(platform::trimmed(s, platform::TrimSet::whitespacesAndNewlines));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string_view rawValue(ListZuzudFeature f) {
  switch (f) {
    case ListZuzudFeature::on:
      return "on";
    case ListZuzudFeature::off:
      return "off";
    case ListZuzudFeature::legacy:
      return "legacy";
    case ListZuzudFeature::unset:
      return "unset";
  }
  return "unset";
}

std::optional<ListZuzudFeature> listZuzudFeatureFromRaw(std::string_view text) {
  for (auto f : {ListZuzudFeature::on, ListZuzudFeature::off, ListZuzudFeature::legacy,
                 ListZuzudFeature::unset})
    if (rawValue(f) == text) return f;
  return std::nullopt;
}

ListZuzudFeature listZuzudFeature(const std::optional<std::string>& flag) {
  if (!flag) return ListZuzudFeature::unset;
  std::string v = normalisedFlag(*flag);
  if (v == "on") return ListZuzudFeature::on;
  if (v == "off") return ListZuzudFeature::off;
  if (v == "legacy") return ListZuzudFeature::legacy;
  return ListZuzudFeature::unset;
}

bool forcesLegacy(ListZuzudFeature f) {
  return f == ListZuzudFeature::off || f == ListZuzudFeature::legacy;
}

std::string_view rawValue(IslandClaudeFeature f) {
  switch (f) {
    case IslandClaudeFeature::on:
      return "on";
    case IslandClaudeFeature::off:
      return "off";
    case IslandClaudeFeature::unset:
      return "unset";
  }
  return "unset";
}

std::optional<IslandClaudeFeature> islandClaudeFeatureFromRaw(std::string_view text) {
  for (auto f : {IslandClaudeFeature::on, IslandClaudeFeature::off, IslandClaudeFeature::unset})
    if (rawValue(f) == text) return f;
  return std::nullopt;
}

IslandClaudeFeature islandClaudeFeature(const std::optional<std::string>& flag) {
  if (!flag) return IslandClaudeFeature::unset;
  std::string v = normalisedFlag(*flag);
  if (v == "on" || v == "true") return IslandClaudeFeature::on;
  if (v == "off" || v == "false") return IslandClaudeFeature::off;
  return IslandClaudeFeature::unset;
}

FeatureFlags FeatureFlags::fromJSON(const JSONValue* json) {
  FeatureFlags flags;
  if (!json || !json->objectValue()) return flags;
  for (const auto& [name, value] : *json->objectValue()) {
    switch (value.kind()) {
      case JSONValue::Kind::string:
        flags.values[name] = *value.stringValue();
        break;
      case JSONValue::Kind::boolean:
        flags.values[name] = *value.boolValue() ? "true" : "false";
        break;
      case JSONValue::Kind::number:
        flags.values[name] = value.jsonText();
        break;
      default:
        break;
    }
  }
  return flags;
}

std::optional<std::string> FeatureFlags::operator[](const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

ListZuzudFeature FeatureFlags::listZuzud() const {
  return listZuzudFeature((*this)[std::string(listZuzudKey)]);
}

IslandClaudeFeature FeatureFlags::islandClaude() const {
  return islandClaudeFeature((*this)[std::string(islandClaudeKey)]);
}

bool FeatureFlags::islandOnClaude() const {
  switch (islandClaude()) {
    case IslandClaudeFeature::on:
      return true;
    case IslandClaudeFeature::off:
      return false;
    case IslandClaudeFeature::unset:
      return listZuzud() == ListZuzudFeature::on;
  }
  return false;
}

JSONValue FeatureFlags::toJSON() const {
  std::vector<JSONValue::Member> members;
  for (const auto& [k, v] : values) members.emplace_back(k, JSONValue(v));
  return JSONValue::object(std::move(members));
}

std::optional<FeatureFlags> FeatureFlags::cached(const std::string& path) {
  std::string bytes;
  try {
    bytes = readRegularFile(path);  // never blocks on a FIFO
  } catch (const platform::FileError&) {
    return std::nullopt;
  }
  auto v = JSONValue::parse(bytes);
  if (!v) return std::nullopt;
  return fromJSON(&*v);
}

void FeatureFlags::writeCache(const std::string& path) const {
  std::string out;
  json::WriteOptions options = json::WriteOptions::compact();
  options.escapeSlashes = true;
  json::Writer writer(out, options);
  toJSON().write(writer);
  platform::writeFileAtomically(path, out);
}

GatewayFeatures& GatewayFeatures::shared() {
  static GatewayFeatures* holder = new GatewayFeatures();
  return *holder;
}

FeatureFlags GatewayFeatures::current() const {
  std::lock_guard lock(mu_);
  return flags_;
}

ListZuzudFeature GatewayFeatures::listZuzud() const { return current().listZuzud(); }
bool GatewayFeatures::islandOnClaude() const { return current().islandOnClaude(); }

void GatewayFeatures::update(FeatureFlags flags) {
  std::lock_guard lock(mu_);
  flags_ = std::move(flags);
}

}  // namespace tavrel::llm
