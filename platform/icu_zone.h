// ICU time zones by id, for the platform's calendar and formatting code.
//
//   std::unique_ptr<icu::TimeZone> zone(newICUZone("Europe/Berlin"));
//   std::unique_ptr<icu::TimeZone> here(newICUZone(""));   // the host's zone
#pragma once

#include <unicode/timezone.h>

#include <string_view>

namespace tavrel::platform {

// A new zone the caller owns: the ICU zone `zoneID` names (ICU's unknown zone,
// "Etc/Unknown", for an id it does not know), or for an empty id the host's zone ($TZ, else
// the system's zone). The host's zone is read again whenever $TZ has changed since the last
// call; a change of the system's zone file is seen by processes started after it.
icu::TimeZone* newICUZone(std::string_view zoneID);

}  // namespace tavrel::platform
