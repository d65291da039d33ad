#include "llm/strict_schema.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tavrel::llm::StrictSchema {

namespace {

constexpr std::string_view kCombinators[] = {"anyOf", "oneOf", "allOf"};
constexpr std::string_view kDefinitions[] = {"$defs", "definitions"};

bool isObjectSchema(const JSONValue& schema) {
  const JSONValue::Object* o = schema.objectValue();
  if (!o || o->empty()) return false;
  if (const JSONValue* type = schema["type"]) {
    if (const std::string* t = type->stringValue()) return *t == "object";
    if (const JSONValue::Array* a = type->arrayValue())
      return std::any_of(a->begin(), a->end(), [](const JSONValue& v) {
        const std::string* s = v.stringValue();
        return s && *s == "object";
      });
    return false;
  }
  return schema["properties"] != nullptr;
}

}  // namespace

const std::set<std::string>& unsupportedKeywords() {
  static const std::set<std::string> keywords = {"minItems",
                                                 "maxItems",
                                                 "uniqueItems",
                                                 "contains",
                                                 "minContains",
                                                 "maxContains",
                                                 "unevaluatedItems",
                                                 "unevaluatedProperties",
                                                 "patternProperties",
                                                 "minProperties",
                                                 "maxProperties",
                                                 "dependentRequired",
                                                 "dependentSchemas",
                                                 "if",
                                                 "then",
                                                 "else",
                                                 "not"};
  return keywords;
}

JSONValue transform(const JSONValue& schema) {
  const JSONValue::Object* original = schema.objectValue();
  if (!original) return schema;
  // 1. This object's own unsupported keywords go.
  std::vector<JSONValue::Member> kept;
  for (const auto& member : *original)
    if (!unsupportedKeywords().count(member.first)) kept.push_back(member);
  JSONValue out = JSONValue::object(std::move(kept));
  // 2. Combinators: each element of an array rewritten.
  for (std::string_view key : kCombinators) {
    const JSONValue* value = out[key];
    if (!value || !value->arrayValue()) continue;
    JSONValue::Array rewritten;
    for (const JSONValue& element : *value->arrayValue()) rewritten.push_back(transform(element));
    out.set(std::string(key), JSONValue(std::move(rewritten)));
  }
  // 3. Definitions: each schema of an object rewritten.
  for (std::string_view key : kDefinitions) {
    const JSONValue* value = out[key];
    if (!value || !value->objectValue()) continue;
    std::vector<JSONValue::Member> rewritten;
    for (const auto& [name, definition] : *value->objectValue())
      rewritten.emplace_back(name, transform(definition));
    out.set(std::string(key), JSONValue::object(std::move(rewritten)));
  }
  // 4. Items (an array or boolean "items" comes back unchanged from `transform`).
  if (const JSONValue* items = out["items"]) out.set("items", transform(*items));
  // 5. Object schemas are closed, with every property required.
  if (!isObjectSchema(out)) return out;
  out.set("additionalProperties", false);
  const JSONValue* properties = out["properties"];
  if (!properties || !properties->objectValue()) {
    out.set("required", JSONValue(JSONValue::Array{}));
    return out;
  }
  std::set<std::string> required;
  if (const JSONValue* list = out["required"]; list && list->arrayValue())
    for (const JSONValue& name : *list->arrayValue())
      if (const std::string* s = name.stringValue()) required.insert(*s);
  std::vector<JSONValue::Member> rewritten;
  std::vector<std::string> names;
  for (const auto& [name, property] : *properties->objectValue()) {
    JSONValue strict = transform(property);
    rewritten.emplace_back(name, required.count(name) ? std::move(strict) : nullable(strict));
    names.push_back(name);
  }
  // Names sorted by their code points after canonical composition.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return platform::nfc(a) < platform::nfc(b);
  });
  out.set("properties", JSONValue::object(std::move(rewritten)));
  out.set("required", JSONValue(JSONValue::Array(names.begin(), names.end())));
  return out;
}

JSONValue nullable(const JSONValue& schema) {
  if (!schema.objectValue()) return schema;
  JSONValue out = schema;
  if (const JSONValue* type = out["type"]) {
    if (const JSONValue::Array* types = type->arrayValue()) {
      if (std::any_of(types->begin(), types->end(), [](const JSONValue& v) {
            const std::string* s = v.stringValue();
            return s && *s == "null";
          }))
        return out;
      JSONValue::Array widened = *types;
      widened.emplace_back("null");
      out.set("type", JSONValue(std::move(widened)));
    } else if (const std::string* t = type->stringValue()) {
      if (*t == "null") return out;
      out.set("type", JSONValue(JSONValue::Array{JSONValue(*t), JSONValue("null")}));
    }
  }
  if (const JSONValue* values = out["enum"]; values && values->arrayValue()) {
    const JSONValue::Array& list = *values->arrayValue();
    if (std::none_of(list.begin(), list.end(), [](const JSONValue& v) { return v.isNull(); })) {
      JSONValue::Array widened = list;
      widened.emplace_back(nullptr);
      out.set("enum", JSONValue(std::move(widened)));
    }
  }
  return out;
}

}  // namespace tavrel::llm::StrictSchema
