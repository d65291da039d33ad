#include "store/records/entity_json.h"

#include "platform/json.h"

namespace tavrel::store {

std::vector<std::string> EntityJSON::strings(const std::optional<std::string>& text) {
  if (!text) return {};
  std::optional<json::Value> value = json::tryParse(*text);
  if (!value || !value->isArray()) return {};
  std::vector<std::string> out;
  for (const json::Value& element : value->asArray()) {
    if (element.type() != json::Type::string) return {};
    out.push_back(element.asString());
  }
  return out;
}

std::vector<int64_t> EntityJSON::ids(const std::optional<std::string>& text) {
  if (!text) return {};
  std::optional<json::Value> value = json::tryParse(*text);
  if (!value || !value->isArray()) return {};
  std::vector<int64_t> out;
  for (const json::Value& element : value->asArray()) {
    if (element.type() != json::Type::integer) return {};
    out.push_back(element.asInteger());
  }
  return out;
}

std::string EntityJSON::encode(const std::vector<int64_t>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(list[i]);
  }
  out.push_back(']');
  return out;
}

std::string EntityJSON::encode(const std::vector<std::string>& list) {
  try {
    std::string out;
    json::Writer writer(out, json::WriteOptions::compact());
    writer.beginArray();
    for (const auto& s : list) writer.string(s);
    writer.endArray();
    return out;
  } catch (...) {
    return "[]";
  }
}

}  // namespace tavrel::store
