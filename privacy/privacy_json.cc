#include "privacy/privacy_json.h"

#include "platform/record_coding.h"

namespace tavrel::privacy {

namespace {

// Decodes a value by the record coding; a failure becomes the parse error that callers of
// this library catch for text that is not JSON, with the path of the member at fault.
template <class T>
T decoded(const json::Value& v) {
  try {
    coding::Path path;
    return coding::decodeValue<T>(v, path);
  } catch (const DecodingError& e) {
    std::string at = e.pathText();
    throw json::ParseError(at.empty() ? e.description() : at + ": " + e.description(), 0);
  }
}

}  // namespace

json::Value toJSON(MaskKind kind) { return coding::encodeValue(kind); }

MaskKind maskKindFromJSON(const json::Value& v) { return decoded<MaskKind>(v); }

json::Value toJSON(const CustomMaskPattern& p) { return coding::encodeJSON(p); }

CustomMaskPattern customMaskPatternFromJSON(const json::Value& v) {
  return decoded<CustomMaskPattern>(v);
}

json::Value toJSON(ExclusionKind kind) { return coding::encodeValue(kind); }

ExclusionKind exclusionKindFromJSON(const json::Value& v) { return decoded<ExclusionKind>(v); }

json::Value toJSON(const ExclusionRule& r) { return coding::encodeJSON(r); }

ExclusionRule exclusionRuleFromJSON(const json::Value& v) { return decoded<ExclusionRule>(v); }

}  // namespace tavrel::privacy
