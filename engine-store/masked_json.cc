#include "engine-store/store_values.h"

namespace tavrel::engine {

MaskedJSON MaskedJSON::array(const std::vector<MaskedJSON>& items) {
  PyJSON::Array out;
  out.reserve(items.size());
  for (const MaskedJSON& item : items) out.push_back(item.value);
  return MaskedJSON{PyJSON(std::move(out))};
}

MaskedJSON MaskedJSON::object(const std::vector<std::pair<MaskedText, MaskedJSON>>& pairs) {
  PyJSONObject out;
  for (const auto& [key, member] : pairs) out.set(key.string(), member.value);
  return MaskedJSON{PyJSON(std::move(out))};
}

std::optional<MaskedJSON> MaskedJSON::jload(const std::optional<MaskedText>& text,
                                            const std::optional<MaskedJSON>& fallback) {
  std::optional<std::string> raw;
  if (text) raw = text->string();
  std::optional<PyJSON> v = PyJSON::load(raw, fallback ? std::optional<PyJSON>(fallback->value)
                                                       : std::nullopt);
  if (!v) return std::nullopt;
  return MaskedJSON{std::move(*v)};
}

std::optional<MaskedJSON> MaskedJSON::operator[](const MaskedText& key) const {
  std::optional<PyJSON> v = value[std::string_view(key.string())];
  if (!v) return std::nullopt;
  return MaskedJSON{std::move(*v)};
}

std::optional<MaskedJSON> MaskedJSON::operator[](int64_t index) const {
  std::optional<PyJSON> v = value[index];
  if (!v) return std::nullopt;
  return MaskedJSON{std::move(*v)};
}

void MaskedJSON::set(const MaskedText& key, const std::optional<MaskedJSON>& member) {
  PyJSONObject* o = value.objectValue();
  if (o == nullptr) return;
  if (member) {
    o->set(key.string(), member->value);
  } else {
    o->remove(key.string());
  }
}

std::optional<MaskedText> MaskedJSON::maskedString() const {
  const std::string* s = value.stringValue();
  if (s == nullptr) return std::nullopt;
  return MaskedText::alreadyMasked(*s);
}

}  // namespace tavrel::engine
