// ToolJSON over the platform's JSON reader and writer (see tool_json.h).
#include "tools/tool_json.h"

#include <cmath>
#include <functional>

namespace tavrel::tools {
namespace {

json::WriteOptions writeOptions(bool prettyPrinted) {
  json::WriteOptions options =
      prettyPrinted ? json::WriteOptions::prettySorted() : json::WriteOptions::compact();
  options.escapeSlashes = true;
  return options;
}

}  // namespace

ToolJSON object(std::initializer_list<json::Member> members) {
  ToolJSON out(json::Object{});
  for (const auto& m : members) out.set(m.first, m.second);
  return out;
}

ToolJSON optionalInt(std::optional<int64_t> value) { return value ? ToolJSON(*value) : ToolJSON(); }

ToolJSON optionalString(std::optional<std::string> value) {
  return value ? ToolJSON(std::move(*value)) : ToolJSON();
}

std::optional<bool> boolValue(const ToolJSON& value) {
  if (!value.isBool()) return std::nullopt;
  return value.asBool();
}

std::optional<int64_t> intValue(const ToolJSON& value) {
  if (value.type() == json::Type::integer) return value.asInteger();
  if (value.type() != json::Type::number) return std::nullopt;
  double d = value.asDouble();
  // NaN fails both tests; the bound keeps the truncation inside 64 bits.
  if (std::nearbyint(d) != d || !(std::fabs(d) < 9.2e18)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<double> doubleValue(const ToolJSON& value) {
  if (!value.isNumber()) return std::nullopt;
  return value.asDouble();
}

const std::string* stringValue(const ToolJSON& value) {
  return value.isString() ? &value.asString() : nullptr;
}

const json::Array* arrayValue(const ToolJSON& value) {
  return value.isArray() ? &value.asArray() : nullptr;
}

const json::Object* objectValue(const ToolJSON& value) {
  return value.isObject() ? &value.asObject() : nullptr;
}

const ToolJSON* member(const ToolJSON& value, std::string_view key) { return value.find(key); }

const ToolJSON* element(const ToolJSON& value, int64_t index) {
  if (!value.isArray() || index < 0) return nullptr;
  const json::Array& a = value.asArray();
  if (static_cast<uint64_t>(index) >= a.size()) return nullptr;
  return &a[static_cast<size_t>(index)];
}

std::string encoded(const ToolJSON& value, bool prettyPrinted) {
  return json::write(value, writeOptions(prettyPrinted));
}

std::string jsonString(const ToolJSON& value, bool prettyPrinted) {
  try {
    return encoded(value, prettyPrinted);
  } catch (const json::WriteError&) {
    return "";
  }
}

size_t encodedByteCount(const ToolJSON& value) { return jsonString(value).size(); }

ToolJSON decode(std::string_view bytes) { return json::parse(bytes); }

std::optional<ToolJSON> tryDecode(std::string_view bytes) { return json::tryParse(bytes); }

size_t hashValue(const ToolJSON& value) {
  auto mix = [](size_t seed, size_t h) {
    return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
  };
  size_t seed = static_cast<size_t>(value.type());
  switch (value.type()) {
    case json::Type::null:
      return seed;
    case json::Type::boolean:
      return mix(seed, value.asBool() ? 1 : 0);
    case json::Type::integer:
      return mix(seed, std::hash<int64_t>{}(value.asInteger()));
    case json::Type::number: {
      double d = value.asDouble();
      return mix(seed, d == 0 ? 0 : std::hash<double>{}(d));
    }
    case json::Type::string:
      return mix(seed, std::hash<std::string>{}(value.asString()));
    case json::Type::array:
      for (const ToolJSON& e : value.asArray()) seed = mix(seed, hashValue(e));
      return seed;
    case json::Type::object: {
      // Order-independent: members combine by addition.
      size_t sum = 0;
      for (const auto& m : value.asObject()) {
        sum += mix(std::hash<std::string>{}(m.first), hashValue(m.second));
      }
      return mix(seed, sum);
    }
  }
  return seed;
}

}  // namespace tavrel::tools
