#include "ingest/capture/probe_input.h"

#include <algorithm>

#include "engine-core/float_format.h"
#include "engine-core/py_str.h"
#include "ingest/capture/import_values.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest::ProbeInput {

using engine::MaskedText;
using engine::PyJSON;
using engine::StoreValue;

StoreValue bind(const PyJSON* value) {
  if (!value) return StoreValue();
  return ImportValues::bound(engine::MaskedJSON::alreadyMasked(*value));
}

MaskedText str(const PyJSON* value) {
  if (!value) return MaskedText("None");
  switch (value->type()) {
    case PyJSON::Type::boolean:
      return *value->boolValue() ? MaskedText("True") : MaskedText("False");
    case PyJSON::Type::integer:
      return MaskedText::trusted(std::to_string(*value->intValue()));
    case PyJSON::Type::floating:
      return MaskedText::trusted(engine::PyFloatFormat::repr(*value->doubleValue()));
    case PyJSON::Type::string:
      return MaskedText::alreadyMasked(*value->stringValue());
    case PyJSON::Type::null:
      return MaskedText("None");
    case PyJSON::Type::array:
    case PyJSON::Type::object:
      break;
  }
  throw IngestError::malformed("str() of a list or dict");
}

engine::PyJSONObject dict(const PyJSON* value, std::string_view key) {
  if (!value || !ImportValues::truthy(*value)) return {};
  if (const engine::PyJSONObject* o = value->objectValue()) return *o;
  throw IngestError::malformed(std::string(key) + " is not a dict");
}

StoreValue flags(const PyJSON* value) {
  if (!value || !ImportValues::truthy(*value)) return StoreValue();
  std::vector<PyJSON> entries;
  if (const PyJSON::Array* a = value->arrayValue()) {
    entries = *a;
  } else {
    entries.push_back(*value);
  }
  std::vector<engine::PyStr> words;
  for (const PyJSON& entry : entries) {
    const std::string* s = entry.stringValue();
    if (!s) throw IngestError::malformed("a block flag that is not text");
    words.emplace_back(*s == "live" ? std::string("alert") : *s);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return StoreValue(MaskedText::alreadyMasked(engine::PyStr(",").join(words).string()));
}

StoreValue textOf(const engine::PyJSONObject& object) {
  if (object.isEmpty()) return StoreValue();
  for (const char* key : {"title", "description", "value"}) {
    const PyJSON* v = object.find(key);
    if (v && ImportValues::truthy(*v)) return StoreValue(ImportValues::cut(str(v), 300));
  }
  return StoreValue();
}

}  // namespace tavrel::ingest::ProbeInput
