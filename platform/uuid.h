// Random (version 4) UUIDs in upper-case canonical text, the form every identifier of the
// system takes: "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrel::platform {

// A new random UUID, 36 characters, upper-case hexadecimal. The bits come from the kernel's
// random source (getrandom, falling back to /dev/urandom). Throws std::runtime_error only
// when neither can deliver bytes.
std::string makeUUID();

// Whether `text` is a UUID in upper-case canonical form.
bool isCanonicalUUID(const std::string& text);

// The letter case of a UUID's hexadecimal digits. Identifiers this system mints are upper
// case; some peers and stored formats write lower case.
enum class UUIDCase { upper, lower };

// The 36-character hyphenated form of `text` in `output` case, when `text` is a UUID in
// that form with hexadecimal digits of either case; none otherwise (no braces, no URN
// prefix, no missing hyphens).
//
//   normalizedUUID("0f8fad5b-d9cb-469f-a165-70867728950e", UUIDCase::upper)
//     // "0F8FAD5B-D9CB-469F-A165-70867728950E"
std::optional<std::string> normalizedUUID(std::string_view text, UUIDCase output);

// Whether `text` is a hyphenated UUID written entirely in `required` case.
bool isUUIDInCase(std::string_view text, UUIDCase required);

}  // namespace tavrel::platform
