// Categories of foreground time and the built-in tables that sort it.
//
// Seven general categories; a table of web hosts and one of app bundle identifiers, each
// mapped to a category; the set of browsers; and the blocklist of system and own apps whose
// foreground time is never recorded, reported or exported. All keys are lower case. The
// tables are built once, on first use, and never change, so every function here is safe
// from any thread.
//
// Classification (`TimeClassifier::category`), first answer wins: a domain whose host (or a
// parent of it, down to two labels) is in the host table gives that host's category, whatever
// the app; else the app's entry in the app table; else browsing for a browser; else other.
//
//   category("com.google.chrome", "docs.google.com")  // documents
//   category("com.google.chrome", "example.org")      // browsing
//   category("Com.Apple.Mail", std::nullopt)          // email
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/records/time_records.h"

namespace tavrel::time {

// The stored, JSON and display text of a category is its lower-case name.
enum class GeneralCategory { email, messaging, browsing, coding, documents, meetings, other };

// Every category, in the order above.
std::span<const GeneralCategory> allGeneralCategories();
std::string_view text(GeneralCategory category);
// The category whose text is exactly `text`; none for any other text.
std::optional<GeneralCategory> generalCategoryFromText(std::string_view text);

namespace CategoryTables {
// Web host (lower case, no scheme, port or path) to category: 27 entries.
const std::unordered_map<std::string, GeneralCategory>& domains();
// App bundle identifier (lower case) to category: 37 entries.
const std::unordered_map<std::string, GeneralCategory>& bundleIDs();
// Bundle identifiers (lower case) of web browsers: 13 entries.
const std::unordered_set<std::string>& browserBundleIDs();
}  // namespace CategoryTables

namespace AccrualBlocklist {
// System apps and this product's own two apps, lower case: 14 entries.
const std::unordered_set<std::string>& bundleIDs();
// Whether `bundleID` (any letter case) is on the blocklist.
bool contains(std::string_view bundleID);
}  // namespace AccrualBlocklist

namespace TimeClassifier {
// The category of an app (bundle identifier in any case) showing an optional domain.
GeneralCategory category(std::string_view appBundleID, std::optional<std::string_view> domain);
// The same for a ledger entry, from its bundle identifier and domain.
GeneralCategory category(const store::TimeLedgerRecord& entry);
}  // namespace TimeClassifier

}  // namespace tavrel::time
