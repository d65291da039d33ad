// Redaction of credential-bearing URL parameters: the last step of every full mask.
//
// The value of a query or fragment parameter whose name marks it as a credential (token,
// code, session, signature, ...) becomes "[masked:param]", also when the URL is
// percent-encoded inside another URL (a redirect or return-to parameter). Names are
// percent-decoded and lower-cased before the comparison; values that are already a
// placeholder, or exactly "REDACTED", stay. Pure; never fails.
//
//   MaskURLParameters::redact("https://x.io/cb?token=abc123&page=2");
//   // "https://x.io/cb?token=[masked:param]&page=2"
#pragma once

#include <string>
#include <unordered_set>

namespace tavrel::engine::MaskURLParameters {

// The 27 parameter names whose values are redacted.
const std::unordered_set<std::string>& sensitiveKeys();

std::string redact(const std::string& text);

}  // namespace tavrel::engine::MaskURLParameters
