#include "memory/digest/list_view_detector.h"

#include <algorithm>
#include <vector>

#include "memory/digest/text_lines.h"
#include "platform/text.h"
#include "platform/url_components.h"

namespace tavrel::memory {

namespace {

enum class ListService {
  gmail,
  outlook,
  proton,
  x,
  linkedIn,
  hackerNews,
  reddit,
  youTube,
  gitHub,
  googleDrive,
  instagram,
  facebook,
  telegramLinks,
};

// The services in the order they are tried, each with its web hosts.
struct ServiceHost {
  ListService service;
  std::string_view host;
};
constexpr std::array<ServiceHost, 16> kServiceHosts = {{
    {ListService::gmail, "mail.google.com"},
    {ListService::outlook, "outlook.live.com"},
    {ListService::outlook, "outlook.office.com"},
    {ListService::outlook, "outlook.office365.com"},
    {ListService::proton, "mail.proton.me"},
    {ListService::x, "x.com"},
    {ListService::x, "twitter.com"},
    {ListService::linkedIn, "linkedin.com"},
    {ListService::hackerNews, "news.ycombinator.com"},
    {ListService::reddit, "reddit.com"},
    {ListService::youTube, "youtube.com"},
    {ListService::gitHub, "github.com"},
    {ListService::googleDrive, "drive.google.com"},
    {ListService::instagram, "instagram.com"},
    {ListService::facebook, "facebook.com"},
    {ListService::telegramLinks, "t.me"},
}};

bool hostMatches(std::string_view host, std::string_view service) {
  return host == service || (host.size() > service.size() && endsWith(host, service) &&
                             host[host.size() - service.size() - 1] == '.');
}

// `text` split at "/", empty pieces kept or dropped.
std::vector<std::string_view> slashPieces(std::string_view text, bool keepEmpty) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) end = text.size();
    if (keepEmpty || end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool oneOf(std::string_view value, std::initializer_list<std::string_view> options) {
  return std::find(options.begin(), options.end(), value) != options.end();
}

bool isListPage(ListService service, const ListViewDetector::URLParts& parts) {
  const std::string_view path = parts.path;
  switch (service) {
    case ListService::gmail: {
      if (!startsWith(path, "/mail")) return false;
      const std::vector<std::string_view> pieces = slashPieces(parts.fragment, true);
      const std::string_view first = pieces.front();
      if (!oneOf(first, {"", "inbox", "sent", "spam", "starred", "snoozed", "drafts", "all", "imp",
                         "trash", "important", "scheduled", "chats", "label", "search", "category",
                         "advanced-search"})) {
        return false;
      }
      const size_t most = oneOf(first, {"label", "search", "category"}) ? 3 : 2;
      return pieces.size() < most;
    }
    case ListService::outlook:
      return startsWith(path, "/mail") && !contains(path, "/id/");
    case ListService::proton: {
      const std::vector<std::string_view> pieces = slashPieces(path, false);
      return pieces.size() == 3 && pieces[0] == "u";
    }
    case ListService::x:
      return oneOf(path, {"/", "/home", "/explore", "/notifications", "/search", "/i/bookmarks",
                          "/i/lists"}) ||
             startsWith(path, "/i/timeline") || startsWith(path, "/hashtag");
    case ListService::linkedIn:
      return oneOf(path, {"/", "/feed"}) || startsWith(path, "/notifications") ||
             startsWith(path, "/jobs") || startsWith(path, "/mynetwork");
    case ListService::hackerNews:
      return oneOf(
          path, {"/", "/news", "/newest", "/front", "/ask", "/show", "/jobs", "/best", "/threads"});
    case ListService::reddit: {
      if (contains(path, "/comments/")) return false;
      if (oneOf(path, {"/", "/hot", "/new", "/top", "/best"})) return true;
      const std::vector<std::string_view> pieces = slashPieces(path, false);
      return !pieces.empty() && pieces.size() <= 3 && oneOf(pieces[0], {"r", "user"});
    }
    case ListService::youTube:
      return oneOf(path, {"/", "/results"}) || startsWith(path, "/feed") ||
             startsWith(path, "/playlist");
    case ListService::gitHub: {
      const std::vector<std::string_view> pieces = slashPieces(path, false);
      if (!pieces.empty() && pieces[0] == "notifications") return true;
      if (oneOf(path, {"/pulls", "/issues"})) return true;
      return pieces.size() == 3 && oneOf(pieces[2], {"pulls", "issues", "commits", "actions",
                                                     "branches", "tags", "releases", "projects"});
    }
    case ListService::googleDrive:
      return startsWith(path, "/drive");
    case ListService::instagram:
      return path == "/" || startsWith(path, "/explore") || startsWith(path, "/reels");
    case ListService::facebook:
      return oneOf(path, {"/", "/home.php"}) || startsWith(path, "/marketplace") ||
             startsWith(path, "/watch");
    case ListService::telegramLinks:
      return false;
  }
  return false;
}

}  // namespace

const std::array<std::string_view, 1> ListViewDetector::listApps = {"com.apple.finder"};

const std::array<std::string_view, 8> ListViewDetector::listRoles = {
    "AXTable", "AXOutline", "AXList", "AXCollection", "AXGrid", "AXBrowser", "AXRow", "AXCell"};

std::optional<ListViewDetector::URLParts> ListViewDetector::URLParts::of(std::string_view address) {
  const std::optional<platform::URLComponents> url = platform::URLComponents::parse(
      trimSpacesAndTabs(address), platform::URLReading::lenientNonASCII);
  if (!url) return std::nullopt;
  const std::optional<std::string> host = url->host();
  if (!host || host->empty()) return std::nullopt;
  URLParts parts;
  parts.host = platform::lowercased(*host);
  if (startsWith(parts.host, "www.")) parts.host.erase(0, 4);
  parts.path = platform::lowercased(url->path());
  while (platform::graphemeCount(parts.path) >= 2 && endsWith(parts.path, "/")) {
    parts.path.pop_back();
  }
  if (parts.path.empty()) parts.path = "/";
  parts.fragment = platform::lowercased(url->fragment().value_or(""));
  if (const size_t query = parts.fragment.find('?'); query != std::string::npos) {
    parts.fragment.resize(query);
  }
  while (endsWith(parts.fragment, "/")) parts.fragment.pop_back();
  return parts;
}

bool ListViewDetector::isListURL(std::string_view address) {
  const std::optional<URLParts> parts = URLParts::of(address);
  if (!parts) return false;
  for (const ServiceHost& entry : kServiceHosts) {
    if (hostMatches(parts->host, entry.host)) return isListPage(entry.service, *parts);
  }
  return false;
}

bool ListViewDetector::showsList(const store::SnapshotRecord& snapshot) {
  if (std::find(listApps.begin(), listApps.end(), snapshot.appBundleID) != listApps.end()) {
    return true;
  }
  if (snapshot.focusedRole &&
      std::find(listRoles.begin(), listRoles.end(), *snapshot.focusedRole) != listRoles.end()) {
    return true;
  }
  return snapshot.url && isListURL(*snapshot.url);
}

}  // namespace tavrel::memory
