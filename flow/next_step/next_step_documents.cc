#include "flow/next_step/next_step_documents.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "flow/next_step/line_text.h"
#include "platform/icu_regex.h"
#include "platform/text.h"
#include "platform/url_components.h"

namespace tavrel::flow::FlowDocuments {

namespace {

// Web domains (lower case, without "www.") and the app that opens them, looked up in order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kHostApps = {{
    {"notion.so", "Notion"},
    {"notion.site", "Notion"},
    {"docs.google.com", "Google Docs"},
    {"sheets.google.com", "Google Sheets"},
    {"slides.google.com", "Google Slides"},
    {"drive.google.com", "Google Drive"},
    {"github.com", "GitHub"},
    {"figma.com", "Figma"},
    {"linear.app", "Linear"},
    {"slack.com", "Slack"},
    {"t.me", "Telegram"},
    {"linkedin.com", "LinkedIn"},
    {"youtube.com", "YouTube"},
    {"youtu.be", "YouTube"},
    {"x.com", "X"},
    {"twitter.com", "X"},
    {"supabase.com", "Supabase"},
    {"vercel.com", "Vercel"},
    {"posthog.com", "PostHog"},
    {"mail.google.com", "Gmail"},
    {"web.whatsapp.com", "WhatsApp"},
}};

constexpr std::array<std::string_view, 5> kReferencePrefixes = {"~/", "/Users/", "/Volumes/",
                                                                "http://", "https://"};

bool isDocumentSeparator(char32_t c) {
  switch (c) {
    case U'(':
    case U')':
    case U'`':
    case U'"':
    case U'\'':
    case U',':
    case U'<':
    case U'>':
    case U'\u00AB':
    case U'\u00BB':
    case U'[':
    case U']':
      return true;
    default:
      return platform::isWhiteSpace(c);
  }
}

bool isTrailingMark(char c) { return c == '.' || c == ':' || c == ';' || c == '!' || c == '?'; }

bool isFileName(std::string_view token) {
  static const std::shared_ptr<const platform::Regex> pattern = platform::Regex::compile(
      R"(^[\p{L}\p{N}_\-.]+\.(md|txt|pdf|docx?|xlsx?|pptx?|key|pages|numbers|csv|json|swift|py)$)");
  return pattern->matchesWhole(platform::toUTF16(token));
}

// The host of a reference that reads as a URL with one.
std::optional<std::pair<platform::URLComponents, std::string>> urlWithHost(
    std::string_view reference) {
  std::optional<platform::URLComponents> url =
      platform::URLComponents::parse(reference, platform::URLReading::lenientNonASCII);
  if (!url) return std::nullopt;
  std::optional<std::string> host = url->host();
  if (!host || host->empty()) return std::nullopt;
  return std::pair{std::move(*url), std::move(*host)};
}

std::string withoutWWW(std::string host) {
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<std::string> find(std::string_view text) {
  std::vector<std::string> found;
  size_t start = 0;
  size_t offset = 0;
  auto consider = [&](std::string_view token) {
    while (!token.empty() && isTrailingMark(token.back())) token.remove_suffix(1);
    size_t characters = platform::graphemeCount(token);
    if (characters < 4 || characters > 300) return;
    bool prefixed = std::any_of(kReferencePrefixes.begin(), kReferencePrefixes.end(),
                                [&](std::string_view p) { return token.rfind(p, 0) == 0; });
    if (!prefixed && !isFileName(token)) return;
    if (std::find(found.begin(), found.end(), token) == found.end()) found.emplace_back(token);
  };
  while (offset < text.size() && found.size() < limit) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(text, offset);
    if (!isDocumentSeparator(c)) continue;
    if (at > start) consider(text.substr(start, at - start));
    start = offset;
  }
  if (found.size() < limit && start < text.size()) consider(text.substr(start));
  return found;
}

std::string app(std::string_view reference) {
  auto url = urlWithHost(reference);
  if (!url) return "Finder";
  std::string host = withoutWWW(platform::lowercased(url->second));
  for (const auto& [domain, name] : kHostApps) {
    if (host == domain || endsWith(host, "." + std::string(domain))) return std::string(name);
  }
  std::vector<std::string_view> labels;
  std::string_view rest = host;
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    if (!label.empty()) labels.push_back(label);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  std::string label(labels.size() >= 2   ? labels[labels.size() - 2]
                    : labels.size() == 1 ? labels[0]
                                         : std::string_view(host));
  if (label.empty()) return label;
  return withFirstUpper(label);
}

std::string shortForm(std::string_view reference) {
  if (auto url = urlWithHost(reference)) {
    std::string host = withoutWWW(url->second);
    std::string path = url->first.path();
    if (platform::graphemeCount(path) < 2) return host;
    return host + cutToCharacters(path, 18);
  }
  if (platform::graphemeCount(reference) <= 48) return std::string(reference);
  std::vector<std::string_view> characters = platform::graphemes(reference);
  size_t from = characters.size() - 44;
  return "\u2026" + std::string(reference.substr(
                        static_cast<size_t>(characters[from].data() - reference.data())));
}

}  // namespace tavrel::flow::FlowDocuments
