// Input schemas and argument validation (see schema.h).
#include "tools/schema.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace tavrel::tools {

// ---- Builders ----------------------------------------------------------------------------

namespace Schema {

ToolJSON object(json::Object properties, std::vector<std::string> required) {
  json::Object o;
  o.emplace_back("type", "object");
  o.emplace_back("properties", ToolJSON(std::move(properties)));
  if (!required.empty()) {
    json::Array names;
    for (std::string& name : required) names.emplace_back(std::move(name));
    o.emplace_back("required", ToolJSON(std::move(names)));
  }
  o.emplace_back("additionalProperties", false);
  return ToolJSON(std::move(o));
}

const ToolJSON& none() {
  static const ToolJSON schema = object({});
  return schema;
}

ToolJSON string(std::string description, std::optional<std::string> defaultValue,
                std::optional<std::vector<std::string>> values, std::optional<int64_t> minLength) {
  json::Object o;
  o.emplace_back("type", "string");
  o.emplace_back("description", std::move(description));
  if (defaultValue) o.emplace_back("default", std::move(*defaultValue));
  if (values) {
    json::Array texts;
    for (std::string& v : *values) texts.emplace_back(std::move(v));
    o.emplace_back("enum", ToolJSON(std::move(texts)));
  }
  if (minLength) o.emplace_back("minLength", *minLength);
  return ToolJSON(std::move(o));
}

ToolJSON boolean(std::string description, std::optional<bool> defaultValue) {
  json::Object o;
  o.emplace_back("type", "boolean");
  o.emplace_back("description", std::move(description));
  if (defaultValue) o.emplace_back("default", *defaultValue);
  return ToolJSON(std::move(o));
}

namespace {

ToolJSON arrayOf(const char* itemType, std::string description, int64_t minItems,
                 std::optional<int64_t> maxItems) {
  json::Object o;
  o.emplace_back("type", "array");
  o.emplace_back("description", std::move(description));
  o.emplace_back("items", tools::object({{"type", itemType}}));
  o.emplace_back("minItems", minItems);
  if (maxItems) o.emplace_back("maxItems", *maxItems);
  return ToolJSON(std::move(o));
}

}  // namespace

ToolJSON integerArray(std::string description, int64_t minItems, std::optional<int64_t> maxItems) {
  return arrayOf("integer", std::move(description), minItems, maxItems);
}

ToolJSON stringArray(std::string description, int64_t minItems, std::optional<int64_t> maxItems) {
  return arrayOf("string", std::move(description), minItems, maxItems);
}

}  // namespace Schema

// ---- Validation --------------------------------------------------------------------------

namespace SchemaValidator {
namespace {

// The words after "got " in a type mismatch.
const char* kindOf(const ToolJSON& value) {
  switch (value.type()) {
    case json::Type::boolean:
      return "a boolean";
    case json::Type::integer:
      return "an integer";
    case json::Type::number:
      return "a number";
    case json::Type::string:
      return "a string";
    case json::Type::array:
      return "an array";
    case json::Type::object:
      return "an object";
    case json::Type::null:
      return "null";
  }
  return "null";
}

// A bound of a number property: the shortest text that reads back, a whole value with ".0".
std::string realText(double d) {
  std::string out;
  json::appendNumber(out, d, json::NumberForm::decimalPoint);
  return out;
}

// An integer or real bound of a "number" property, else none.
std::optional<double> realBound(const ToolJSON* bound) {
  if (!bound || !bound->isNumber()) return std::nullopt;
  return bound->asDouble();
}

ToolJSON checked(const ToolJSON& value, const ToolJSON& property, const std::string& field);

ToolJSON checkedInteger(const ToolJSON& value, const ToolJSON& property, const std::string& field) {
  std::optional<int64_t> n = intValue(value);
  if (!n) throw ToolArgumentError(field, std::string("expected an integer, got ") + kindOf(value));
  if (const ToolJSON* m = property.find("minimum")) {
    if (std::optional<int64_t> min = intValue(*m); min && *n < *min) {
      throw ToolArgumentError(
          field, "must be at least " + std::to_string(*min) + ", got " + std::to_string(*n));
    }
  }
  if (const ToolJSON* m = property.find("maximum")) {
    if (std::optional<int64_t> max = intValue(*m); max && *n > *max) {
      throw ToolArgumentError(
          field, "must be at most " + std::to_string(*max) + ", got " + std::to_string(*n));
    }
  }
  return ToolJSON(*n);
}

ToolJSON checkedNumber(const ToolJSON& value, const ToolJSON& property, const std::string& field) {
  if (!value.isNumber()) {
    throw ToolArgumentError(field, std::string("expected a number, got ") + kindOf(value));
  }
  double d = value.asDouble();
  if (std::optional<double> min = realBound(property.find("minimum")); min && d < *min) {
    throw ToolArgumentError(field, "must be at least " + realText(*min));
  }
  if (std::optional<double> max = realBound(property.find("maximum")); max && d > *max) {
    throw ToolArgumentError(field, "must be at most " + realText(*max));
  }
  return ToolJSON(d);
}

ToolJSON checkedString(const ToolJSON& value, const ToolJSON& property, const std::string& field) {
  if (!value.isString()) {
    throw ToolArgumentError(field, std::string("expected a string, got ") + kindOf(value));
  }
  const std::string& text = value.asString();
  if (const ToolJSON* e = property.find("enum"); e && e->isArray()) {
    std::vector<const std::string*> allowed;
    for (const ToolJSON& v : e->asArray()) {
      if (v.isString()) allowed.push_back(&v.asString());
    }
    bool found = std::any_of(allowed.begin(), allowed.end(),
                             [&](const std::string* a) { return *a == text; });
    if (!found) {
      std::string list;
      for (const std::string* a : allowed) {
        if (!list.empty()) list += ", ";
        list += *a;
      }
      throw ToolArgumentError(field, "must be one of " + list);
    }
  }
  if (const ToolJSON* m = property.find("minLength")) {
    if (std::optional<int64_t> min = intValue(*m)) {
      std::string kept = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
      if (static_cast<int64_t>(platform::graphemeCount(kept)) < *min) {
        throw ToolArgumentError(field, "must be at least " + std::to_string(*min) + " characters");
      }
    }
  }
  return value;
}

ToolJSON checkedArray(const ToolJSON& value, const ToolJSON& property, const std::string& field) {
  if (!value.isArray()) {
    throw ToolArgumentError(field, std::string("expected an array, got ") + kindOf(value));
  }
  const json::Array& elements = value.asArray();
  auto count = static_cast<int64_t>(elements.size());
  if (const ToolJSON* m = property.find("minItems")) {
    if (std::optional<int64_t> min = intValue(*m); min && count < *min) {
      throw ToolArgumentError(field, "needs at least " + std::to_string(*min) + " item(s)");
    }
  }
  if (const ToolJSON* m = property.find("maxItems")) {
    if (std::optional<int64_t> max = intValue(*m); max && count > *max) {
      throw ToolArgumentError(field, "takes at most " + std::to_string(*max) + " item(s)");
    }
  }
  const ToolJSON* items = property.find("items");
  if (!items) return value;
  json::Array out;
  out.reserve(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    out.push_back(checked(elements[i], *items, field + "[" + std::to_string(i) + "]"));
  }
  return ToolJSON(std::move(out));
}

// Checks one present, non-null value against its property schema.
ToolJSON checked(const ToolJSON& value, const ToolJSON& property, const std::string& field) {
  static const ToolJSON kNoKeys = tools::object();
  const ToolJSON& keys = property.isObject() ? property : kNoKeys;
  const ToolJSON* typeValue = keys.find("type");
  std::string type = typeValue && typeValue->isString() ? typeValue->asString() : "string";
  if (type == "integer") return checkedInteger(value, keys, field);
  if (type == "number") return checkedNumber(value, keys, field);
  if (type == "string") return checkedString(value, keys, field);
  if (type == "array") return checkedArray(value, keys, field);
  if (type == "boolean") {
    if (!value.isBool()) {
      throw ToolArgumentError(field, std::string("expected true or false, got ") + kindOf(value));
    }
    return value;
  }
  if (type == "object" && !value.isObject()) {
    throw ToolArgumentError(field, std::string("expected an object, got ") + kindOf(value));
  }
  return value;
}

}  // namespace

ToolJSON validate(const ToolJSON& arguments, const ToolJSON& schema) {
  // 1. The members of the arguments.
  static const json::Object kNoMembers;
  const json::Object* members = &kNoMembers;
  if (arguments.isObject()) {
    members = &arguments.asObject();
  } else if (!arguments.isNull()) {
    throw ToolArgumentError("arguments", "expected a JSON object");
  }

  // 2. The schema's properties and required names.
  const json::Object* properties = &kNoMembers;
  if (const ToolJSON* p = schema.find("properties"); p && p->isObject()) {
    properties = &p->asObject();
  }
  std::vector<std::string_view> required;
  if (const ToolJSON* r = schema.find("required"); r && r->isArray()) {
    for (const ToolJSON& name : r->asArray()) {
      if (name.isString()) required.push_back(name.asString());
    }
  }
  auto propertyNamed = [&](std::string_view name) -> const ToolJSON* {
    for (const json::Member& m : *properties) {
      if (m.first == name) return &m.second;
    }
    return nullptr;
  };

  // 3. Every argument name must be a property name.
  for (const json::Member& m : *members) {
    if (propertyNamed(m.first)) continue;
    if (properties->empty()) {
      throw ToolArgumentError(m.first, "unknown field (this tool takes no arguments)");
    }
    std::vector<std::string_view> names;
    for (const json::Member& p : *properties) names.push_back(p.first);
    std::sort(names.begin(), names.end());
    std::string list;
    for (std::string_view n : names) {
      if (!list.empty()) list += ", ";
      list += n;
    }
    throw ToolArgumentError(m.first, "unknown field (allowed: " + list + ")");
  }

  // 4. The output, property by property.
  json::Object out;
  for (const json::Member& p : *properties) {
    const ToolJSON* given = arguments.isObject() ? arguments.find(p.first) : nullptr;
    if (given && !given->isNull()) {
      out.emplace_back(p.first, checked(*given, p.second, p.first));
      continue;
    }
    if (std::find(required.begin(), required.end(), p.first) != required.end()) {
      throw ToolArgumentError(p.first, "is required");
    }
    if (const ToolJSON* d = p.second.find("default")) out.emplace_back(p.first, *d);
  }
  return ToolJSON(std::move(out));
}

}  // namespace SchemaValidator
}  // namespace tavrel::tools
