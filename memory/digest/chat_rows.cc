#include "memory/digest/chat_rows.h"

#include <algorithm>

#include "memory/digest/text_lines.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

// The opener of the person's own messages.
constexpr std::string_view kOwnOpener = "your message, ";
// The opener of a message that names no sender.
constexpr std::string_view kPlainOpener = "message, ";

enum class RowTail { receivedIn, sentIn, receivedFrom, sentTo };
constexpr std::array<std::pair<RowTail, std::string_view>, 4> kReadTails = {{
    {RowTail::receivedIn, ", received in "},
    {RowTail::sentIn, ", sent in "},
    {RowTail::receivedFrom, ", received from "},
    {RowTail::sentTo, ", sent to "},
}};

// The byte offset of the first `count` clusters of `s`.
size_t clusterBytes(std::string_view s, size_t count) {
  return platform::graphemePrefix(s, count).size();
}

std::string trimWhite(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

bool holdsNumber(std::string_view s) {
  size_t at = 0;
  while (at < s.size()) {
    if (platform::hasNumericType(platform::nextCodePoint(s, at))) return true;
  }
  return false;
}

bool holdsWhiteSpace(std::string_view s) {
  size_t at = 0;
  while (at < s.size()) {
    if (platform::isWhiteSpace(platform::nextCodePoint(s, at))) return true;
  }
  return false;
}

}  // namespace

const std::array<std::string_view, 12> ChatRowTracker::rowOpeners = {
    "your message, ", "message, ",     "message from ",  "photo from ",
    "video from ",    "poll from ",    "document from ", "voice message from ",
    "link from ",     "sticker from ", "audio from ",    "gif from "};

const std::array<std::string_view, 4> ChatRowTracker::rowTails = {
    ", received in ", ", received from ", ", sent to ", ", sent in "};

const std::array<std::string_view, 2> ChatRowTracker::apps = {"net.whatsapp.WhatsApp",
                                                              "desktop.WhatsApp"};

const std::array<std::string_view, 26> ChatRowTracker::agreements = {
    "ok",           "okay", "okey", "k",      "kk",    "sure",   "yes",
    "yep",          "yeah", "yup",  "willdo", "gotit", "onit",   "alright",
    "deal",         "ок",   "окей", "хорошо", "да",    "сделаю", "ладно",
    "договорились", "ага",  "угу",  "понял",  "поняла"};

const std::array<std::string_view, 46> ChatRowTracker::acknowledgments = {
    "ok",    "okay",   "okey",    "k",       "kk",      "sure",         "yes",   "yep",
    "yeah",  "yup",    "willdo",  "gotit",   "onit",    "alright",      "deal",  "ок",
    "окей",  "хорошо", "да",      "сделаю",  "ладно",   "договорились", "ага",   "угу",
    "понял", "поняла", "noted",   "hey",     "hi",      "thanks",       "thank", "you",
    "thx",   "cool",   "great",   "perfect", "sounds",  "good",         "fine",  "done",
    "np",    "no",     "problem", "sir",     "спасибо", "привет"};

std::optional<bool> ChatRowTracker::place(std::string_view line) {
  const std::string lower = platform::lowercased(line);
  for (std::string_view opener : rowOpeners) {
    if (startsWith(lower, opener)) {
      outgoing_ = opener == kOwnOpener;
      rowLines_ = 0;
      break;
    }
  }
  if (!outgoing_) return std::nullopt;
  const std::optional<bool> side = outgoing_;
  bool ends = false;
  for (std::string_view tail : rowTails) ends = ends || contains(lower, tail);
  if (ends || ++rowLines_ >= kMaxRowLines) {
    outgoing_.reset();
    rowLines_ = 0;
  }
  return side;
}

bool ChatRowTracker::opens(std::string_view line) {
  const std::string lower = platform::lowercased(line);
  return std::any_of(rowOpeners.begin(), rowOpeners.end(),
                     [&](std::string_view opener) { return startsWith(lower, opener); });
}

bool ChatRowTracker::recognizes(std::string_view text) {
  for (std::string_view line : trimmedLines(text)) {
    if (opens(line)) return true;
  }
  return false;
}

bool ChatRowTracker::isWrapped(std::string_view bundleID, const std::optional<std::string>& url,
                               const std::optional<std::string>& domain) {
  if (std::find(apps.begin(), apps.end(), bundleID) != apps.end()) return true;
  const std::string where = platform::lowercased(url ? *url : domain ? *domain : std::string());
  return contains(where, webHost);
}

std::vector<std::pair<std::string, bool>> ChatRowTracker::messages(std::string_view text) {
  std::vector<std::pair<std::string, bool>> out;
  std::vector<std::string_view> pending;
  bool pendingSide = false;
  auto flush = [&] {
    if (!pending.empty()) out.emplace_back(platform::join(pending, "\n"), pendingSide);
    pending.clear();
  };
  ChatRowTracker tracker;
  for (std::string_view line : trimmedLines(text)) {
    const bool wasOutside = !tracker.outgoing_;
    const bool opensRow = opens(line);
    const std::optional<bool> side = tracker.place(line);
    if (!side) {
      flush();
      continue;
    }
    if (wasOutside || opensRow) flush();
    pending.push_back(line);
    pendingSide = *side;
    if (!tracker.outgoing_) flush();
  }
  flush();
  return out;
}

std::optional<std::string> ChatRowTracker::firstLine(std::string_view text) {
  const std::vector<std::string_view> pieces = lineBreakPieces(text);
  if (pieces.empty()) return std::nullopt;
  const std::string_view line = trimSpacesAndTabs(pieces.front());
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

std::optional<std::pair<std::string, bool>> ChatRowTracker::reply(std::string_view line,
                                                                  std::string_view windowText) {
  const std::optional<std::string> first = firstLine(line);
  if (!first) return std::nullopt;
  const auto rows = messages(windowText);
  for (size_t i = 0; i < rows.size(); ++i) {
    bool matches = false;
    size_t start = 0;
    const std::string_view row = rows[i].first;
    while (start <= row.size() && !matches) {
      size_t end = row.find('\n', start);
      if (end == std::string_view::npos) end = row.size();
      matches = startsWith(row.substr(start, end - start), *first);
      start = end + 1;
    }
    if (matches) {
      if (i + 1 == rows.size()) return std::nullopt;
      return rows[i + 1];
    }
  }
  return std::nullopt;
}

std::optional<std::string> ChatRowTracker::messageBlock(std::string_view line,
                                                        std::string_view windowText) {
  const std::vector<std::string_view> needleLines = trimmedLines(line);
  if (needleLines.empty()) return std::nullopt;
  const std::string_view needle = needleLines.front();
  ChatRowTracker tracker;
  std::vector<std::string_view> block;
  bool found = false;
  bool inBlock = false;
  for (std::string_view row : trimmedLines(windowText)) {
    const bool wasOutside = !tracker.outgoing_;
    const bool opensRow = opens(row);
    if (!tracker.place(row)) {
      if (inBlock) return platform::join(block, "\n");
      block.clear();
      continue;
    }
    if (wasOutside || opensRow) {
      if (found) return platform::join(block, "\n");
      block.assign(1, row);
      inBlock = false;
    } else {
      block.push_back(row);
    }
    if (startsWith(row, needle)) {
      found = true;
    } else if (!inBlock) {
      continue;
    }
    if (!tracker.outgoing_) return platform::join(block, "\n");
    inBlock = true;
  }
  if (inBlock) return platform::join(block, "\n");
  return std::nullopt;
}

std::vector<std::string> ChatRowTracker::acknowledgmentWords(std::string_view text) {
  std::string lower = platform::lowercased(text);
  for (auto [phrase, word] : {std::pair<std::string_view, std::string_view>{"will do", "willdo"},
                              {"got it", "gotit"},
                              {"on it", "onit"}}) {
    size_t at = 0;
    while ((at = lower.find(phrase, at)) != std::string::npos) {
      lower.replace(at, phrase.size(), word);
      at += word.size();
    }
  }
  return lettersAndApostropheWords(lower);
}

bool ChatRowTracker::isAgreement(std::string_view text) {
  const std::vector<std::string> words = acknowledgmentWords(text);
  if (words.empty() || words.size() > 5) return false;
  bool agrees = false;
  for (const std::string& word : words) {
    if (std::find(acknowledgments.begin(), acknowledgments.end(), word) == acknowledgments.end())
      return false;
    agrees = agrees || std::find(agreements.begin(), agreements.end(), word) != agreements.end();
  }
  return agrees;
}

std::optional<ChatRow> ChatRow::read(std::string_view text) {
  // 1. The tail that starts furthest right.
  const std::string lower = platform::lowercased(text);
  std::optional<RowTail> tail;
  size_t tailAt = 0;
  size_t tailSize = 0;
  for (const auto& [kind, name] : kReadTails) {
    const size_t at = lower.rfind(name);
    if (at == std::string::npos) continue;
    if (!tail || at > tailAt) {
      tail = kind;
      tailAt = at;
      tailSize = name.size();
    }
  }
  if (!tail) return std::nullopt;
  // 2. Back to the text by character count.
  const size_t a = platform::graphemeCount(std::string_view(lower).substr(0, tailAt));
  const size_t b = platform::graphemeCount(std::string_view(lower).substr(0, tailAt + tailSize));
  if (platform::graphemeCount(text) < b) return std::nullopt;
  // 3. Party and body.
  const std::optional<std::string> party = partyName(text.substr(clusterBytes(text, b)));
  std::string body(text.substr(0, clusterBytes(text, a)));
  // 4. A trailing time stamp without blanks.
  if (const size_t comma = body.rfind(", "); comma != std::string::npos) {
    const std::string_view after = std::string_view(body).substr(comma + 2);
    if (platform::graphemeCount(after) <= 24 && contains(after, ":") && holdsNumber(after) &&
        !holdsWhiteSpace(after)) {
      body.resize(comma);
    }
  }
  // 5. The message starts at the last line that opens a row.
  {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= body.size()) {
      size_t end = body.find('\n', start);
      if (end == std::string::npos) end = body.size();
      lines.push_back(std::string_view(body).substr(start, end - start));
      start = end + 1;
    }
    for (size_t i = lines.size(); i-- > 0;) {
      if (ChatRowTracker::opens(lines[i])) {
        if (i > 0) {
          std::vector<std::string_view> rest(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                             lines.end());
          body = platform::join(rest, "\n");
        }
        break;
      }
    }
  }
  // 6. The opener.
  ChatRow row;
  std::optional<std::string> sender;
  const std::string lb = platform::lowercased(body);
  if (startsWith(lb, kOwnOpener)) {
    body = body.substr(clusterBytes(body, platform::graphemeCount(kOwnOpener)));
    row.outgoing = true;
  } else {
    row.outgoing = *tail == RowTail::sentIn || *tail == RowTail::sentTo;
    if (startsWith(lb, kPlainOpener)) {
      body = body.substr(clusterBytes(body, platform::graphemeCount(kPlainOpener)));
    } else {
      for (size_t i = 2; i < ChatRowTracker::rowOpeners.size(); ++i) {
        const std::string_view opener = ChatRowTracker::rowOpeners[i];
        if (!startsWith(lb, opener)) continue;
        const size_t p = platform::graphemeCount(opener);
        if (platform::graphemeCount(body) >= p) {
          const size_t from = clusterBytes(body, p);
          const size_t comma = body.find(", ", from);
          if (comma != std::string::npos) {
            sender = partyName(std::string_view(body).substr(from, comma - from));
            body = body.substr(comma + 2);
          }
        }
        break;
      }
    }
  }
  // 7. The body.
  row.body = platform::trimmed(body, platform::TrimSet::whitespacesAndNewlines);
  if (row.body.empty()) return std::nullopt;
  // 8. People and group.
  if (*tail == RowTail::receivedFrom || *tail == RowTail::sentTo) {
    row.person = party ? party : sender;
  } else {
    row.isGroup = true;
    row.group = party;
    if (!row.outgoing) row.person = sender;
  }
  return row;
}

std::optional<std::string> ChatRow::partyName(std::string_view text) {
  std::string_view first;
  size_t at = 0;
  size_t pieceStart = 0;
  bool found = false;
  while (at <= text.size() && !found) {
    const size_t start = at;
    const bool atEnd = at == text.size();
    const char32_t c = atEnd ? 0 : platform::nextCodePoint(text, at);
    if (atEnd || c == U',' || isLineBreakCharacter(c)) {
      if (start > pieceStart) {
        first = text.substr(pieceStart, start - pieceStart);
        found = true;
      }
      pieceStart = at;
      if (atEnd) break;
    }
  }
  std::string name = trimWhite(first);
  for (std::string_view prefix : {"Maybe ", "maybe ", "~ ", "~"}) {
    if (startsWith(name, prefix)) name.erase(0, prefix.size());
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  name = trimWhite(name);
  if (name.empty()) return std::nullopt;
  return name;
}

std::string ChatRow::title(std::string_view text) {
  const std::optional<ChatRow> row = read(text);
  const std::string_view source = row ? std::string_view(row->body) : text;
  std::vector<std::string> lines;
  for (std::string_view piece : lineBreakPieces(source)) {
    std::string line = trimWhite(piece);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return platform::join(lines, " ");
}

}  // namespace tavrel::memory
