#include "time/categories.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/app_identity.h"
#include "platform/text.h"

namespace tavrel::time {

namespace {

constexpr std::array<GeneralCategory, 7> kAllCategories = {
    GeneralCategory::email,  GeneralCategory::messaging, GeneralCategory::browsing,
    GeneralCategory::coding, GeneralCategory::documents, GeneralCategory::meetings,
    GeneralCategory::other};

constexpr std::array<std::string_view, 7> kCategoryTexts = {
    "email", "messaging", "browsing", "coding", "documents", "meetings", "other"};

// `s` lower-cased, with full stops and space characters removed from both ends.
std::string strippedHost(std::string_view s) {
  std::string out = platform::lowercased(s);
  const bool ascii = std::all_of(out.begin(), out.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    // The only ASCII space characters are the space and the tab.
    const size_t b = out.find_first_not_of(". \t");
    if (b == std::string::npos) return {};
    return out.substr(b, out.find_last_not_of(". \t") + 1 - b);
  }
  for (;;) {
    const size_t before = out.size();
    size_t b = 0, e = out.size();
    while (b < e && out[b] == '.') ++b;
    while (e > b && out[e - 1] == '.') --e;
    out = platform::trimmed(std::string_view(out).substr(b, e - b), platform::TrimSet::whitespaces);
    if (out.size() == before) return out;
  }
}

// The host table's category for `domain`: the host itself, then each parent with at least
// two labels. Empty labels (doubled dots) are dropped first.
std::optional<GeneralCategory> hostCategory(std::string_view domain) {
  const std::string host = strippedHost(domain);
  std::string joined;
  joined.reserve(host.size());
  std::string_view rest = host;
  size_t labels = 0;
  while (!rest.empty()) {
    const size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (!label.empty()) {
      if (!joined.empty()) joined += '.';
      joined += label;
      ++labels;
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  const auto& table = CategoryTables::domains();
  std::string key;
  size_t at = 0;
  for (; labels >= 2; --labels) {
    key.assign(joined, at);
    if (auto it = table.find(key); it != table.end()) return it->second;
    at = joined.find('.', at) + 1;
  }
  return std::nullopt;
}

}  // namespace

std::span<const GeneralCategory> allGeneralCategories() { return kAllCategories; }

std::string_view text(GeneralCategory category) {
  return kCategoryTexts[static_cast<size_t>(category)];
}

std::optional<GeneralCategory> generalCategoryFromText(std::string_view text) {
  for (size_t i = 0; i < kCategoryTexts.size(); ++i) {
    if (kCategoryTexts[i] == text) return kAllCategories[i];
  }
  return std::nullopt;
}

namespace CategoryTables {

const std::unordered_map<std::string, GeneralCategory>& domains() {
  using C = GeneralCategory;
  static const std::unordered_map<std::string, GeneralCategory> table = {
      // email
      {"gmail.com", C::email},
      {"mail.google.com", C::email},
      {"outlook.live.com", C::email},
      {"outlook.office.com", C::email},
      {"outlook.office365.com", C::email},
      {"mail.proton.me", C::email},
      {"mail.yahoo.com", C::email},
      {"fastmail.com", C::email},
      // messaging
      {"slack.com", C::messaging},
      {"web.whatsapp.com", C::messaging},
      {"discord.com", C::messaging},
      {"web.telegram.org", C::messaging},
      {"messenger.com", C::messaging},
      {"signal.org", C::messaging},
      // coding
      {"github.com", C::coding},
      {"gitlab.com", C::coding},
      {"bitbucket.org", C::coding},
      // documents
      {"docs.google.com", C::documents},
      {"sheets.google.com", C::documents},
      {"slides.google.com", C::documents},
      {"drive.google.com", C::documents},
      {"notion.so", C::documents},
      {"obsidian.md", C::documents},
      // meetings
      {"meet.google.com", C::meetings},
      {"zoom.us", C::meetings},
      {"teams.microsoft.com", C::meetings},
      {"teams.live.com", C::meetings},
  };
  return table;
}

const std::unordered_map<std::string, GeneralCategory>& bundleIDs() {
  using C = GeneralCategory;
  static const std::unordered_map<std::string, GeneralCategory> table = {
      {"com.apple.mail", C::email},
      {"com.microsoft.outlook", C::email},
      {"com.readdle.smartemail-mac", C::email},
      {"com.readdle.sparkdesktop", C::email},
      {"com.airmailapp.airmail", C::email},
      {"com.tinyspeck.slackmacgap", C::messaging},
      {"com.hnc.discord", C::messaging},
      {"ru.keepcoder.telegram", C::messaging},
      {"org.telegram.desktop", C::messaging},
      {"net.whatsapp.whatsapp", C::messaging},
      {"desktop.whatsapp", C::messaging},
      {"com.apple.mobilesms", C::messaging},
      {"com.apple.ichat", C::messaging},
      {"org.whispersystems.signal-desktop", C::messaging},
      {"com.apple.dt.xcode", C::coding},
      {"com.microsoft.vscode", C::coding},
      {"com.microsoft.vscodeinsiders", C::coding},
      {"com.todesktop.230313mzl4w4u92", C::coding},
      {"com.googlecode.iterm2", C::coding},
      {"com.apple.terminal", C::coding},
      {"com.mitchellh.ghostty", C::coding},
      {"dev.warp.warp-stable", C::coding},
      {"com.jetbrains.intellij", C::coding},
      {"com.apple.iwork.pages", C::documents},
      {"com.apple.iwork.numbers", C::documents},
      {"com.apple.iwork.keynote", C::documents},
      {"com.microsoft.word", C::documents},
      {"com.microsoft.excel", C::documents},
      {"com.microsoft.powerpoint", C::documents},
      {"notion.id", C::documents},
      {"md.obsidian", C::documents},
      {"com.apple.notes", C::documents},
      {"com.apple.previewer", C::documents},
      {"us.zoom.xos", C::meetings},
      {"com.microsoft.teams", C::meetings},
      {"com.microsoft.teams2", C::meetings},
      {"com.apple.facetime", C::meetings},
  };
  return table;
}

const std::unordered_set<std::string>& browserBundleIDs() {
  static const std::unordered_set<std::string> set = {"com.apple.safari",
                                                      "com.apple.safaritechnologypreview",
                                                      "com.google.chrome",
                                                      "com.google.chrome.beta",
                                                      "com.google.chrome.canary",
                                                      "company.thebrowser.browser",
                                                      "com.brave.browser",
                                                      "com.brave.browser.beta",
                                                      "com.microsoft.edgemac",
                                                      "org.mozilla.firefox",
                                                      "org.mozilla.firefoxdeveloperedition",
                                                      "com.operasoftware.opera",
                                                      "com.vivaldi.vivaldi"};
  return set;
}

}  // namespace CategoryTables

namespace AccrualBlocklist {

const std::unordered_set<std::string>& bundleIDs() {
  static const std::unordered_set<std::string> set = {
      "com.apple.loginwindow",
      "com.apple.securityagent",
      "com.apple.usernotificationcenter",
      "com.apple.notificationcenterui",
      "com.apple.screensaver.engine",
      "com.apple.screensaver",
      "com.apple.dock",
      "com.apple.controlcenter",
      "com.apple.spotlight",
      "com.apple.systemuiserver",
      "com.apple.accessibility.universalaccessauthwarn",
      "com.apple.screencaptureui",
      platform::lowercased(platform::kAppBundleIdentifier),
      platform::lowercased(platform::kTaskAppBundleIdentifier)};
  return set;
}

bool contains(std::string_view bundleID) {
  return bundleIDs().contains(platform::lowercased(bundleID));
}

}  // namespace AccrualBlocklist

namespace TimeClassifier {

GeneralCategory category(std::string_view appBundleID, std::optional<std::string_view> domain) {
  if (domain) {
    if (std::optional<GeneralCategory> c = hostCategory(*domain)) return *c;
  }
  const std::string app = platform::lowercased(appBundleID);
  const auto& apps = CategoryTables::bundleIDs();
  if (auto it = apps.find(app); it != apps.end()) return it->second;
  if (CategoryTables::browserBundleIDs().contains(app)) return GeneralCategory::browsing;
  return GeneralCategory::other;
}

GeneralCategory category(const store::TimeLedgerRecord& entry) {
  std::optional<std::string_view> domain;
  if (entry.domain) domain = *entry.domain;
  return category(entry.appBundleID, domain);
}

}  // namespace TimeClassifier

}  // namespace tavrel::time
