#include "memory/digest/line_origins.h"

#include "memory/digest/text_lines.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

constexpr std::array<std::string_view, 4> kBuiltinSpeakerLabels = {"You", "Me", "Вы", "Я"};
constexpr std::array<std::string_view, 2> kAgentMarks = {"⏺", "•"};
constexpr std::array<std::string_view, 4> kPromptMarks = {"❯", "›", "> ", "$ "};
constexpr std::array<std::string_view, 13> kFrameMarks = {"⎿", "✻", "✳", "※", "⚠", "⏵", "◐",
                                                          "─", "╭", "│", "╰", "╌", "═"};
// A prompt line and at most this many continuation lines are the person's.
constexpr int kPromptContinuationLines = 8;
// Lines of at least this many characters that the focused field holds are typed text.
constexpr size_t kTypedLineMinChars = 8;

template <size_t N>
bool startsWithAny(std::string_view line, const std::array<std::string_view, N>& marks) {
  for (std::string_view mark : marks) {
    if (startsWith(line, mark)) return true;
  }
  return false;
}

}  // namespace

const std::array<std::string_view, 10> OriginTracker::chatApps = {
    "com.tinyspeck.slackmacgap", "ru.keepcoder.Telegram",
    "org.telegram.desktop",      "net.whatsapp.WhatsApp",
    "com.apple.MobileSMS",       "com.hnc.Discord",
    "com.microsoft.teams2",      "com.microsoft.teams",
    "com.facebook.archon",       "com.skype.skype"};

const std::array<std::string_view, 10> OriginTracker::chatWebAddresses = {
    "web.whatsapp.com",    "app.slack.com",        "web.telegram.org",
    "teams.microsoft.com", "discord.com",          "messenger.com",
    "chat.google.com",     "mail.google.com/chat", "linkedin.com/messaging",
    "x.com/messages"};

OriginTracker::OriginTracker(const store::SnapshotRecord& snapshot, const LineContext& context)
    : agentSession_(context.sessionKind == store::SessionKind::agent),
      chatWindow_(isChat(snapshot)),
      typedText_(snapshot.focusedValue),
      current_(agentSession_ ? LineOrigin::agent : LineOrigin::app) {
  auto addLabel = [&](std::string_view name) {
    std::string label = platform::lowercased(trimSpacesAndTabs(name));
    if (!label.empty()) speakerLabels_.push_back(label + ":");
  };
  for (std::string_view name : kBuiltinSpeakerLabels) addLabel(name);
  for (const std::string& name : context.selfNames) addLabel(name);
}

LineOrigin OriginTracker::origin(std::string_view line) {
  if (!agentSession_) {
    if (typedText_ && !typedText_->empty() && platform::graphemeCount(line) >= kTypedLineMinChars &&
        contains(*typedText_, line)) {
      return LineOrigin::person;
    }
    if (!chatWindow_) return LineOrigin::app;
    const std::string lower = platform::lowercased(line);
    for (const std::string& label : speakerLabels_) {
      if (startsWith(lower, label)) return LineOrigin::person;
    }
    return LineOrigin::counterpart;
  }
  if (startsWithAny(line, kAgentMarks)) {
    current_ = LineOrigin::agent;
    return current_;
  }
  if (startsWithAny(line, kPromptMarks)) {
    current_ = LineOrigin::person;
    linesSincePrompt_ = 0;
    return current_;
  }
  if (startsWithAny(line, kFrameMarks)) {
    current_ = LineOrigin::app;
    return current_;
  }
  if (isNumberedCode(line)) return LineOrigin::app;
  if (current_ == LineOrigin::person) {
    ++linesSincePrompt_;
    if (linesSincePrompt_ <= kPromptContinuationLines) return LineOrigin::person;
    current_ = LineOrigin::app;
    return current_;
  }
  return current_;
}

bool OriginTracker::isChat(const store::SnapshotRecord& snapshot) {
  for (std::string_view app : chatApps) {
    if (snapshot.appBundleID == app) return true;
  }
  if (!snapshot.url) return false;
  const std::string url = platform::lowercased(*snapshot.url);
  for (std::string_view address : chatWebAddresses) {
    if (contains(url, address)) return true;
  }
  return false;
}

bool OriginTracker::isNumberedCode(std::string_view line) {
  size_t at = 0;
  size_t numeric = 0;
  while (at < line.size()) {
    const char32_t c = platform::nextCodePoint(line, at);
    if (platform::hasNumericType(c)) {
      ++numeric;
      continue;
    }
    if (numeric < 1 || numeric > 5 || (c != U'\t' && c != U' ')) return false;
    return platform::graphemeCount(line) > numeric + 3;
  }
  return false;  // numeric to its end, or empty
}

}  // namespace tavrel::memory
