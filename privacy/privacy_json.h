// JSON forms of the privacy library's stored and exchanged values.
//
//   MaskKind            "card", "cvv", ... (exact, case-sensitive)
//   CustomMaskPattern   {"name": ..., "regex": ..., "replacement": ...}, all three required
//   ExclusionKind       "app", "domain", "title_pattern"
//   ExclusionRule       {"id": 12, "kind": "domain", "pattern": "x.com", "builtin": false};
//                       "id" is written only when present and read as absent when missing
//                       or null; the other three are required.
//
// The records and enumerations list their members and texts once (platform/record.h) and are
// coded by the record coding. Decoding throws `json::ParseError` (offset 0) with the record
// coding's description of the key or value at fault, the same error a caller gets for text
// that is not JSON at all.
#pragma once

#include "platform/json.h"
#include "privacy/mask_engine.h"
#include "privacy/privacy_records.h"

namespace tavrel::privacy {

json::Value toJSON(MaskKind kind);
MaskKind maskKindFromJSON(const json::Value& v);

json::Value toJSON(const CustomMaskPattern& p);
CustomMaskPattern customMaskPatternFromJSON(const json::Value& v);

json::Value toJSON(ExclusionKind kind);
ExclusionKind exclusionKindFromJSON(const json::Value& v);

json::Value toJSON(const ExclusionRule& r);
ExclusionRule exclusionRuleFromJSON(const json::Value& v);

}  // namespace tavrel::privacy
