#include "memory/followups/followup_source.h"

#include "memory/digest/line_index.h"
#include "memory/digest/line_origins.h"
#include "memory/digest/text_lines.h"
#include "memory/work/work_screen_lists.h"
#include "platform/app_identity.h"
#include "platform/text.h"
#include "platform/url_components.h"

namespace tavrel::memory {

namespace {

struct SourceRow {
  std::string_view wire;
  FollowupSource::Admission::Kind admission;
  std::string_view reason;
  std::string_view description;
};

using AdmissionKind = FollowupSource::Admission::Kind;

// In case order.
constexpr std::array<SourceRow, 11> kSourceRows = {{
    {"assistant", AdmissionKind::none, "agent_window",
     "an AI assistant's conversation or a coding agent's window"},
    {"developer", AdmissionKind::none, "developer_tool",
     "a terminal, code editor or developer tool"},
    {"tavrel", AdmissionKind::none, "tavrel_window", "Tavrel's own window"},
    {"system", AdmissionKind::none, "system_window", "a system window"},
    {"media", AdmissionKind::none, "media", "a video, music, game or social feed"},
    {"task_list", AdmissionKind::none, "list_app", "a to-do list app"},
    {"calendar", AdmissionKind::none, "calendar_app", "a calendar"},
    {"conversation", AdmissionKind::any, "", "a chat or email with other people"},
    {"meeting", AdmissionKind::any, "", "a call's transcript"},
    {"notes", AdmissionKind::any, "", "the person's own notes or document"},
    {"page", AdmissionKind::withDeadline, "", "a web page or app the person was using"},
}};

// Chat pages of social and work sites, beside the origin tracker's chat addresses.
constexpr std::array<std::string_view, 5> kChatPages = {
    "instagram.com/direct", "facebook.com/messages", "twitter.com/messages", "app.slack.com",
    "linkedin.com/messaging"};

// Prefix of the bundle identifiers under which the app files imported AI-assistant
// conversations, and of every app of the app's maker (lower case).
std::string lowerText(std::string_view s) { return platform::lowercased(s); }

const std::string& assistantImportPrefix() {
  static const std::string prefix =
      lowerText(std::string(platform::kAppBundleIdentifier) + ".import.assistant");
  return prefix;
}

const std::string& makerPrefix() {
  static const std::string prefix = [] {
    const std::string id = lowerText(platform::kAppBundleIdentifier);
    const size_t first = id.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : id.find('.', first + 1);
    return second == std::string::npos ? id + "." : id.substr(0, second + 1);
  }();
  return prefix;
}

template <size_t N>
bool listedIn(const std::array<std::string_view, N>& table, std::string_view value) {
  for (std::string_view entry : table) {
    if (entry == value) return true;
  }
  return false;
}

FollowupSource::Set setOf(std::initializer_list<std::string_view> entries) {
  return FollowupSource::Set(entries);
}

}  // namespace

const std::array<std::string_view, 6> FollowupSource::documentEditors = LineIndex::documentEditors;

const std::array<FollowupSource, 11>& FollowupSource::allCases() {
  static const std::array<FollowupSource, 11> cases = {assistant, developer, tavrel,   system,
                                                       media,     taskList,  calendar, conversation,
                                                       meeting,   notes,     page};
  return cases;
}

std::optional<FollowupSource> FollowupSource::fromRawValue(std::string_view wire) {
  for (size_t i = 0; i < kSourceRows.size(); ++i) {
    if (kSourceRows[i].wire == wire) return FollowupSource(static_cast<Case>(i));
  }
  return std::nullopt;
}

std::string_view FollowupSource::rawValue() const { return kSourceRows[case_].wire; }

FollowupSource::Admission FollowupSource::admission() const {
  return Admission{kSourceRows[case_].admission, std::string(kSourceRows[case_].reason)};
}

bool FollowupSource::refusesTasks() const {
  return kSourceRows[case_].admission == AdmissionKind::none;
}

std::string_view FollowupSource::windowDescription() const {
  return kSourceRows[case_].description;
}

const FollowupSource::Set& FollowupSource::assistantApps() {
  static const Set set =
      setOf({"com.openai.codex", "com.openai.chat", "com.anthropic.claudefordesktop",
             "com.anthropic.claude-code", "ai.opencode.desktop", "com.todesktop.230313mzl4w4u92",
             "com.exafunction.windsurf", "ai.perplexity.mac", "com.google.GeminiMacOS",
             "com.raycast.macos"});
  return set;
}

const FollowupSource::Set& FollowupSource::assistantHosts() {
  static const Set set = setOf({"claude.ai", "chatgpt.com", "chat.openai.com", "gemini.google.com",
                                "aistudio.google.com", "perplexity.ai", "poe.com",
                                "copilot.microsoft.com", "chat.deepseek.com", "grok.com", "v0.dev",
                                "v0.app", "lovable.dev", "bolt.new", "chat.mistral.ai"});
  return set;
}

const FollowupSource::Set& FollowupSource::developerApps() {
  static const Set set = setOf({"com.apple.Terminal",
                                "com.googlecode.iterm2",
                                "com.mitchellh.ghostty",
                                "dev.warp.Warp-Stable",
                                "net.kovidgoyal.kitty",
                                "io.alacritty",
                                "org.alacritty",
                                "com.github.wez.wezterm",
                                "co.zeit.hyper",
                                "com.apple.dt.Xcode",
                                "com.microsoft.VSCode",
                                "com.microsoft.VSCodeInsiders",
                                "com.vscodium",
                                "dev.zed.Zed",
                                "dev.zed.Zed-Preview",
                                "com.sublimetext.4",
                                "com.sublimetext.3",
                                "com.sublimemerge",
                                "com.panic.Nova",
                                "com.github.GitHubClient",
                                "com.fournova.Tower3",
                                "com.axosoft.gitkraken",
                                "com.apple.Console",
                                "com.postmanlabs.mac",
                                "com.docker.docker",
                                "com.apple.dt.Instruments",
                                "com.tableplus.TablePlus",
                                "com.jetbrains.toolbox"});
  return set;
}

const FollowupSource::Set& FollowupSource::developerHosts() {
  static const Set set = setOf(
      {"console.cloud.google.com", "portal.azure.com", "dash.cloudflare.com", "vercel.com",
       "supabase.com", "localhost", "127.0.0.1", "platform.openai.com", "console.anthropic.com",
       "app.composio.dev", "app.netlify.com", "console.aws.amazon.com", "stackoverflow.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::mailApps() {
  static const Set set =
      setOf({"com.apple.mail", "com.microsoft.Outlook", "com.readdle.smartemail-Mac",
             "com.superhuman.electron", "it.bloop.airmail2", "com.mimestream.Mimestream",
             "com.canarymail.mac", "ch.protonmail.desktop"});
  return set;
}

const FollowupSource::Set& FollowupSource::mailHosts() {
  static const Set set = setOf({"mail.google.com", "outlook.live.com", "outlook.office.com",
                                "outlook.office365.com", "mail.superhuman.com", "mail.proton.me",
                                "mail.yahoo.com", "app.hey.com", "app.fastmail.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::meetingApps() {
  static const Set set = setOf(
      {"us.zoom.xos", "com.apple.FaceTime", "com.cisco.webexmeetingsapp", "com.around.Around"});
  return set;
}

const FollowupSource::Set& FollowupSource::meetingHosts() {
  static const Set set =
      setOf({"meet.google.com", "zoom.us", "app.zoom.us", "teams.live.com", "whereby.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::calendarApps() {
  static const Set set = setOf({"com.flexibits.fantastical2.mac", "com.busymac.busycal3",
                                "com.apple.iCal", "com.cron.electron"});
  return set;
}

const FollowupSource::Set& FollowupSource::calendarHosts() {
  static const Set set =
      setOf({"calendar.google.com", "calendar.notion.so", "cal.com", "calendly.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::taskListApps() {
  static const Set set =
      setOf({"com.apple.reminders", "com.culturedcode.ThingsMac", "com.omnigroup.OmniFocus3",
             "com.omnigroup.OmniFocus4", "com.ticktick.task.mac", "com.asana.desktop",
             "com.clickup.desktop-app", "com.microsoft.to-do-mac", "com.todoist.mac.Todoist",
             "com.linear"});
  return set;
}

const FollowupSource::Set& FollowupSource::taskListHosts() {
  static const Set set = setOf({"app.asana.com", "trello.com", "app.clickup.com", "ticktick.com",
                                "cloud.culturedcode.com", "app.todoist.com", "todoist.com",
                                "linear.app", "to-do.office.com", "to-do.live.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::notesApps() {
  static const Set set = setOf({"com.apple.Notes",
                                "notion.id",
                                "md.obsidian",
                                "net.shinyfrog.bear",
                                "com.lukilabs.lukiapp",
                                "com.agiletortoise.Drafts-OSX",
                                "com.apple.TextEdit",
                                "com.apple.iWork.Pages",
                                "com.apple.iWork.Keynote",
                                "com.apple.iWork.Numbers",
                                "com.microsoft.Word",
                                "com.microsoft.Excel",
                                "com.microsoft.Powerpoint",
                                "com.apple.freeform",
                                "com.goodnotesapp.x",
                                "com.reflect.ReflectDesktop",
                                "com.logseq.logseq",
                                "com.ulyssesapp.mac",
                                "abnerworks.Typora",
                                "com.microsoft.onenote.mac",
                                "com.evernote.Evernote",
                                "com.anytype.anytype",
                                "app.tana.desktop"});
  return set;
}

const FollowupSource::Set& FollowupSource::notesHosts() {
  static const Set set = setOf({"notion.so", "notion.site", "app.notion.com", "docs.google.com",
                                "coda.io", "quip.com", "paper.dropbox.com", "docs.craft.do",
                                "evernote.com", "onenote.com", "app.tana.inc", "roamresearch.com"});
  return set;
}

const FollowupSource::Set& FollowupSource::systemApps() {
  static const Set set =
      setOf({"com.apple.finder", "com.apple.systempreferences", "com.apple.loginwindow",
             "com.apple.coreservices.uiagent", "com.apple.accessibility.universalAccessAuthWarn",
             "com.apple.SecurityAgent", "com.apple.ActivityMonitor", "com.apple.AppStore",
             "com.apple.Spotlight", "com.apple.controlcenter", "com.apple.dock"});
  return set;
}

const FollowupSource::Set& FollowupSource::mediaApps() {
  static const Set set =
      setOf({"com.spotify.client", "com.apple.Music", "com.apple.TV", "com.apple.podcasts",
             "com.netflix.Netflix", "tv.twitch.desktop", "com.apple.Photos",
             "com.apple.QuickTimePlayerX", "org.videolan.vlc", "com.valvesoftware.steam"});
  return set;
}

const FollowupSource::Set& FollowupSource::mediaHosts() {
  static const Set set = setOf(
      {"youtube.com",   "youtu.be",       "netflix.com",      "twitch.tv",       "tiktok.com",
       "instagram.com", "chess.com",      "lichess.org",      "reddit.com",      "x.com",
       "twitter.com",   "facebook.com",   "open.spotify.com", "music.apple.com", "primevideo.com",
       "hulu.com",      "disneyplus.com", "nba.com",          "espn.com",        "kinogo.biz",
       "9gag.com",      "pinterest.com",  "threads.net",      "vk.com"});
  return set;
}

std::string FollowupSource::hostOf(const std::optional<std::string>& url,
                                   const std::optional<std::string>& domain) {
  std::string host =
      platform::trimmed(platform::lowercased(domain.value_or("")), platform::TrimSet::whitespaces);
  if (host.empty() && url) {
    const std::optional<platform::URLComponents> parsed =
        platform::URLComponents::parse(*url, platform::URLReading::strict);
    if (parsed) {
      if (const std::optional<std::string> urlHost = parsed->host())
        host = platform::lowercased(*urlHost);
    }
  }
  if (startsWith(host, "www.")) host.erase(0, 4);
  return host;
}

bool FollowupSource::matches(std::string_view host, const Set& set) {
  if (set.count(host) > 0) return true;
  while (true) {
    const size_t dot = host.find('.');
    if (dot == std::string_view::npos) return false;
    host = host.substr(dot + 1);
    if (host.empty()) return false;
    if (set.count(host) > 0) return true;
  }
}

std::optional<FollowupSource> FollowupSource::ofAddress(const std::optional<std::string>& url,
                                                        const std::optional<std::string>& domain) {
  std::string address = platform::lowercased(url.value_or(""));
  const std::string host =
      hostOf(address.empty() ? std::nullopt : std::optional<std::string>(address), domain);
  if (host.empty()) return std::nullopt;
  if (address.empty()) address = host;
  for (std::string_view chat : OriginTracker::chatWebAddresses) {
    if (contains(address, chat)) return conversation;
  }
  for (std::string_view chat : kChatPages) {
    if (contains(address, chat)) return conversation;
  }
  if (matches(host, assistantHosts())) return assistant;
  const auto& screenHosts = WorkScreenLists::domains();
  const auto screenHost = screenHosts.find(host);
  if (screenHost != screenHosts.end() && screenHost->second == WorkScreenLists::App::calendar)
    return calendar;
  if (matches(host, calendarHosts())) return calendar;
  if (startsWith(host, "outlook.") && contains(address, "/calendar")) return calendar;
  if (matches(host, mailHosts())) return conversation;
  if (matches(host, meetingHosts())) return meeting;
  if (screenHost != screenHosts.end()) return taskList;
  if (matches(host, taskListHosts())) return taskList;
  if (matches(host, notesHosts())) return notes;
  if (matches(host, developerHosts())) return developer;
  if (matches(host, mediaHosts())) return media;
  return page;
}

FollowupSource FollowupSource::of(const store::SnapshotRecord& snapshot) {
  return of(snapshot.appBundleID, snapshot.url, snapshot.domain, snapshot.source);
}

FollowupSource FollowupSource::of(std::string_view bundleID, const std::optional<std::string>& url,
                                  const std::optional<std::string>& domain,
                                  store::SnapshotSource source) {
  if (source == store::SnapshotSource::call) return meeting;
  if (source == store::SnapshotSource::hook) return assistant;
  const std::string bundle = platform::trimmed(bundleID, platform::TrimSet::whitespaces);
  const std::string lower = platform::lowercased(bundle);
  if (startsWith(lower, assistantImportPrefix()) || startsWith(lower, "hook.")) return assistant;
  if (startsWith(lower, makerPrefix())) return tavrel;
  if (const std::optional<FollowupSource> byAddress = ofAddress(url, domain)) return *byAddress;
  if (assistantApps().count(bundle) > 0) return assistant;
  if (developerApps().count(bundle) > 0 || startsWith(lower, "com.jetbrains.")) return developer;
  if (listedIn(OriginTracker::chatApps, bundle) || mailApps().count(bundle) > 0)
    return conversation;
  if (meetingApps().count(bundle) > 0 || startsWith(lower, "com.microsoft.teams")) return meeting;
  const auto& screenApps = WorkScreenLists::bundleIDs();
  const auto screenApp = screenApps.find(bundle);
  if ((screenApp != screenApps.end() && screenApp->second == WorkScreenLists::App::calendar) ||
      calendarApps().count(bundle) > 0)
    return calendar;
  if (screenApp != screenApps.end() || taskListApps().count(bundle) > 0) return taskList;
  if (notesApps().count(bundle) > 0) return notes;
  if (systemApps().count(bundle) > 0) return system;
  if (mediaApps().count(bundle) > 0) return media;
  return page;
}

}  // namespace tavrel::memory
