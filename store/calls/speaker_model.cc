#include "store/calls/speaker_model.h"

#include <string>

#include "platform/text.h"

namespace tavrel::store {

namespace SpeakerModel {

namespace {

bool beginsToolOutput(const std::string& text) {
  return text.starts_with("\u23BF") || text.starts_with("\u2514 ");
}

bool isRulerLine(const Line& line) { return isRuler(line.text); }

}  // namespace

std::vector<bool> interAgentLines(const std::vector<Line>& lines,
                                  const std::vector<bool>& isMarkerLine) {
  std::vector<bool> marked(lines.size(), false);
  size_t i = 0;
  while (i < lines.size()) {
    const Line& line = lines[i];
    if (line.text.starts_with("<cross-session-message")) {
      size_t last = lines.size() - 1;
      for (size_t k = i; k < lines.size(); ++k) {
        if (lines[k].text.find("</cross-session-message>") != std::string::npos) {
          last = k;
          break;
        }
      }
      for (size_t k = i; k <= last; ++k) marked[k] = true;
      i = last + 1;
      continue;
    }
    const std::string& head = line.promptText ? *line.promptText : line.text;
    if (head.starts_with("Message from @")) {
      marked[i] = true;
      size_t k = i + 1;
      while (k < lines.size()) {
        if (lines[k].isBlank) {
          ++k;
          continue;
        }
        if (isMarkerLine[k] || isRulerLine(lines[k])) break;
        marked[k] = true;
        ++k;
      }
      i = k;  // the line that ended the run is examined afresh
      continue;
    }
    ++i;
  }
  return marked;
}

std::optional<InputBox> inputBox(const std::vector<Line>& lines,
                                 const std::vector<bool>& isMarkerLine,
                                 const std::vector<bool>& isFurniture) {
  std::optional<size_t> p;
  for (size_t k = lines.size(); k-- > 0;) {
    if (lines[k].promptText) {
      p = k;
      break;
    }
  }
  if (!p) return std::nullopt;
  size_t q = lines.size();
  for (size_t k = *p + 1; k < lines.size(); ++k) {
    if (!lines[k].isBlank && (isMarkerLine[k] || isFurniture[k])) {
      q = k;
      break;
    }
  }
  bool framed = false;
  for (size_t k = *p; k-- > 0;) {
    if (!lines[k].isBlank) {
      framed = isRulerLine(lines[k]);
      break;
    }
  }
  const auto promptIndex = static_cast<int64_t>(*p);
  if (framed && q < lines.size() && isRulerLine(lines[q])) {
    return InputBox{promptIndex, static_cast<int64_t>(q)};
  }
  if (q == lines.size()) return InputBox{promptIndex, std::nullopt};
  for (size_t k = q; k < lines.size(); ++k) {
    if (lines[k].isBlank) continue;
    if (!isFurniture[k] || isSpinner(lines[k].text)) return std::nullopt;
    const std::string lower = platform::lowercased(lines[k].text);
    for (std::string_view phrase : busyPhrases()) {
      if (lower.find(phrase) != std::string::npos) return std::nullopt;
    }
  }
  return InputBox{promptIndex, std::nullopt};
}

std::vector<SpokenLine> walk(const std::vector<Line>& lines) {
  const size_t n = lines.size();
  std::vector<bool> stepTitle(n), marker(n), soft(n), toolLead(n), numbered(n), furniture(n),
      markerLine(n), menu(n);
  for (size_t i = 0; i < n; ++i) {
    const Line& l = lines[i];
    if (l.isBlank) continue;
    stepTitle[i] = isStepTitle(l);
    marker[i] = isMarkerFurniture(l);
    soft[i] = isSoftFurniture(l);
    toolLead[i] = beginsToolOutput(l.text);
    numbered[i] = isNumberedCode(l.text);
    furniture[i] = stepTitle[i] || marker[i] || soft[i];
    markerLine[i] = marker[i] || stepTitle[i] || toolLead[i] || numbered[i] ||
                    l.promptText.has_value() || l.bullet.has_value() ||
                    l.text.starts_with("<cross-session-message") ||
                    l.text.starts_with("Message from @");
  }
  for (size_t i = 0; i < n; ++i) {
    if (!lines[i].promptText || !startsWithMenuNumber(*lines[i].promptText)) continue;
    menu[i] = true;
    for (size_t k = i + 1; k < n; ++k) {
      if (lines[k].isBlank) continue;
      if (!startsWithMenuNumber(lines[k].text)) break;
      menu[k] = true;
    }
    for (size_t k = i; k-- > 0;) {
      if (lines[k].isBlank) continue;
      if (lines[k].text.ends_with("?")) menu[k] = true;
      break;
    }
  }
  for (size_t i = 0; i < n; ++i) furniture[i] = furniture[i] || menu[i];
  const std::vector<bool> relayed = interAgentLines(lines, markerLine);
  const std::optional<InputBox> box = inputBox(lines, markerLine, furniture);

  enum class Mode { prose, unsent, tool, sent };
  Mode mode = Mode::prose;
  int count = 0;
  std::vector<SpokenLine> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const Line& l = lines[i];
    LineSpeaker who;
    if (l.isBlank) {
      who = LineSpeaker::agentProgress;
    } else if (box && box->closingRuler && static_cast<int64_t>(i) > *box->closingRuler) {
      who = LineSpeaker::agentProgress;
    } else if (relayed[i]) {
      who = LineSpeaker::interAgent;
      mode = Mode::prose;
    } else if (stepTitle[i]) {
      who = LineSpeaker::agentProgress;
      mode = Mode::tool;
    } else if (menu[i] || marker[i]) {
      who = LineSpeaker::agentProgress;
      mode = Mode::prose;
    } else if (soft[i]) {
      who = LineSpeaker::agentProgress;
      if (mode != Mode::tool) mode = Mode::prose;
    } else if (toolLead[i]) {
      who = LineSpeaker::toolOutput;
      mode = Mode::tool;
    } else if (numbered[i]) {
      who = LineSpeaker::toolOutput;
    } else if (l.promptText && box && box->promptIndex == static_cast<int64_t>(i)) {
      who = LineSpeaker::userUnsent;
      mode = Mode::unsent;
    } else if (l.promptText) {
      who = LineSpeaker::userSent;
      mode = Mode::sent;
      count = 0;
    } else if (l.bullet) {
      who = endsInQuestionMark(l.text) || isAsk(l.bulletText) ? LineSpeaker::agentQuestion
                                                              : LineSpeaker::agentAnswer;
      mode = Mode::prose;
    } else if (mode == Mode::sent) {
      ++count;
      who = count <= 20 ? LineSpeaker::userSent : LineSpeaker::toolOutput;
    } else if (mode == Mode::prose) {
      who = endsInQuestionMark(l.text) || isAsk(l.text) ? LineSpeaker::agentQuestion
                                                        : LineSpeaker::agentAnswer;
    } else if (mode == Mode::unsent) {
      who = LineSpeaker::userUnsent;
    } else {
      who = LineSpeaker::toolOutput;
    }
    out.push_back({l.index, l.offset, l.length, who});
  }
  return out;
}

std::vector<SpokenLine> label(std::string_view text) { return walk(split(text)); }

std::vector<SpokenLine> label(std::string_view text, HookTextEvent event) {
  std::vector<SpokenLine> out;
  for (const Line& l : split(text)) {
    LineSpeaker who;
    if (l.isBlank) {
      who = LineSpeaker::agentProgress;
    } else if (event == HookTextEvent::request) {
      who = LineSpeaker::userSent;
    } else {
      const bool asks = endsInQuestionMark(l.text) || isAsk(l.bullet ? l.bulletText : l.text);
      who = asks ? LineSpeaker::agentQuestion : LineSpeaker::agentAnswer;
    }
    out.push_back({l.index, l.offset, l.length, who});
  }
  return out;
}

}  // namespace SpeakerModel

}  // namespace tavrel::store
