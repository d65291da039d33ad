// The work score, its advice and its text.
#include "memory/work/work_score_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "memory/work/work_limits.h"
#include "platform/enum_texts.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

std::string scoreTwoDecimals(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

std::string scoreDetail(std::string_view label, std::string_view figures) {
  size_t width = platform::graphemeCount(label);
  std::string out = "  " + std::string(label);
  out += width >= 11 ? std::string(" ") : std::string(11 - width, ' ');
  out += " ";
  out += figures;
  return out;
}

}  // namespace

std::optional<double> WorkScore::Rate::value() const {
  if (of == 0) return std::nullopt;
  return static_cast<double>(hits) / static_cast<double>(of);
}

std::string WorkScore::Rate::text() const {
  if (of == 0) return "none yet";
  // hits / of × 100 to the nearest whole number, halves away from zero, in integers.
  bool negative = (hits < 0) != (of < 0);
  __int128 h = hits < 0 ? -static_cast<__int128>(hits) : hits;
  __int128 o = of < 0 ? -static_cast<__int128>(of) : of;
  __int128 p = (200 * h + o) / (2 * o);
  int64_t percent = static_cast<int64_t>(negative ? -p : p);
  return std::to_string(hits) + " of " + std::to_string(of) + " (" + std::to_string(percent) + "%)";
}

WorkScore WorkScore::score(const store::WorkScoreFacts& facts,
                           store::AttentionBudget::Appetite appetite) {
  std::vector<WorkTau::Label> labels;
  for (const auto& l : facts.completionLabels) labels.push_back({l.confidence, l.correct});
  return score(facts, appetite,
               WorkTau::current(labels, facts.completionsAuto, facts.completionsUndone));
}

WorkScore WorkScore::score(const store::WorkScoreFacts& facts,
                           store::AttentionBudget::Appetite appetite, double autoDone) {
  WorkScore out;
  out.days = std::max<int64_t>(1, (facts.now - facts.since) / 86'400'000);
  out.appetite = appetite;
  int64_t hits = 0, of = 0;
  for (store::WorkSourceKind kind : enumCases<store::WorkSourceKind>()) {
    auto found = facts.bySource.find(kind);
    if (found == facts.bySource.end()) continue;
    const auto& s = found->second;
    int64_t decided = s.actedOn + s.refused;
    if (decided + s.undecided <= 0) continue;
    out.sources.push_back({kind, Rate(s.actedOn, decided), s.undecided});
    hits += s.actedOn;
    of += decided;
  }
  out.precision = Rate(hits, of);
  for (store::AttentionKind kind : enumCases<store::AttentionKind>()) {
    auto found = facts.byAttention.find(kind);
    if (found == facts.byAttention.end() || found->second.shown <= 0) continue;
    const auto& a = found->second;
    int64_t unanswered = std::max<int64_t>(0, a.shown - a.acted - a.dismissed - a.ignored);
    out.attention.push_back({kind, Rate(a.acted, a.shown), a.dismissed, a.ignored, unanswered});
  }
  std::vector<WorkTau::Label> labels;
  int64_t right = 0;
  for (const auto& l : facts.completionLabels) {
    labels.push_back({l.confidence, l.correct});
    if (l.correct) ++right;
  }
  out.completions.accuracy = Rate(right, static_cast<int64_t>(labels.size()));
  out.completions.autoClosed = facts.completionsAuto;
  out.completions.undone = facts.completionsUndone;
  out.completions.current = autoDone;
  out.completions.earned = WorkTau::calibrate(labels, {0.95, 0.9, 0.85, 0.8, 0.75, 0.7}, 0.7, 0.85);
  // A std::map of strings iterates in byte order, which is code-point order.
  for (const auto& [rule, s] : facts.completionsByRule) {
    out.completions.byRule.push_back({rule, Rate(s.actedOn, s.actedOn + s.refused)});
  }
  const auto& d = facts.deadlines;
  out.deadlines.nudged = Rate(d.onTimeNudged, d.onTimeNudged + d.notOnTimeNudged);
  out.deadlines.unnudged =
      Rate(d.onTime - d.onTimeNudged,
           (d.onTime + d.late + d.missed) - (d.onTimeNudged + d.notOnTimeNudged));
  out.deadlines.late = d.late;
  out.deadlines.missed = d.missed;
  out.advice = advise(out);
  return out;
}

std::vector<std::string> WorkScore::advise(const WorkScore& score) {
  using Appetite = store::AttentionBudget::Appetite;
  std::vector<std::string> out;
  for (const SourceLine& s : score.sources) {
    if (s.precision.of >= enough && *s.precision.value() < precisionFloor) {
      out.push_back("Tasks from " + std::string(enumText(s.kind)) +
                    " are mostly not wanted — taken up " + s.precision.text() +
                    ". Tighten what that source admits before adding anything else to the list.");
    }
  }
  for (const AttentionLine& a : score.attention) {
    if (a.yield.of < enough || *a.yield.value() >= yieldFloor) continue;
    std::string rate = a.yield.text();
    if (a.kind == store::AttentionKind::deadline) {
      out.push_back("Deadline nudges are acted on " + rate +
                    " — they come at the wrong moment, not too often. Look at how far ahead "
                    "they fire.");
    } else if (a.kind == store::AttentionKind::drift && score.appetite != Appetite::quiet) {
      out.push_back("Drift alerts are acted on " + rate +
                    ". Move to quiet: only deadlines interrupt.");
    } else if (a.kind == store::AttentionKind::dwell && score.appetite == Appetite::assertive) {
      out.push_back("\"Still on this?\" is acted on " + rate +
                    ". Move from assertive to balanced: dwell stays visible in the rail and "
                    "stops interrupting.");
    } else {
      std::string kind(enumText(a.kind));
      kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
      out.push_back(kind + " interruptions are acted on " + rate +
                    " and are not paying for themselves.");
    }
  }
  for (const RuleLine& r : score.completions.byRule) {
    if (r.accuracy.of >= enough && *r.accuracy.value() < precisionFloor) {
      out.push_back("\"Are you done?\" from the " + r.rule + " rule is right " + r.accuracy.text() +
                    ". Stop asking on it: every wrong one is an interruption.");
    }
  }
  const Completions& c = score.completions;
  if (c.autoClosed >= enough &&
      static_cast<double>(c.undone) / static_cast<double>(c.autoClosed) > undoCeiling) {
    out.push_back(std::to_string(c.undone) + " of " + std::to_string(c.autoClosed) +
                  " tasks closed without asking were reopened. Closing on its own was wrong too "
                  "often, so Tavrel asks every time again (threshold 1.0).");
  }
  if (c.earned < c.current && std::getenv("TAVREL_MEMORY_TAU_AUTO_DONE") != nullptr) {
    std::string earned = scoreTwoDecimals(c.earned);
    out.push_back("Your answers have earned closing without asking at " + earned +
                  " (this build asks below " + scoreTwoDecimals(c.current) +
                  "). Set TAVREL_MEMORY_TAU_AUTO_DONE=" + earned + " to try it.");
  }
  const Deadlines& d = score.deadlines;
  if (d.nudged.of >= enough && d.unnudged.of >= enough &&
      *d.nudged.value() <= *d.unnudged.value()) {
    out.push_back("Deadlines Tavrel nudged about were met " + d.nudged.text() + ", the rest " +
                  d.unnudged.text() + ": the nudges are not changing the outcome.");
  }
  return out;
}

std::string WorkScore::text() const {
  std::vector<std::string> lines;
  lines.push_back("Last " + std::to_string(days) + " day" + (days == 1 ? "" : "s") + ", appetite " +
                  std::string(enumText(appetite)) + ".");
  lines.emplace_back();
  lines.push_back("Precision — tasks taken up rather than dropped or left to age out: " +
                  precision.text());
  for (const SourceLine& s : sources) {
    std::string figures = s.precision.text();
    if (s.undecided >= 1) figures += ", " + std::to_string(s.undecided) + " not decided yet";
    lines.push_back(scoreDetail(enumText(s.kind), figures));
  }
  if (sources.empty()) lines.push_back("  nothing arrived in this window");
  lines.emplace_back();
  lines.push_back("Interruption yield — acted on, of those shown:");
  for (const AttentionLine& a : attention) {
    std::string figures = a.yield.text();
    if (a.dismissed >= 1) figures += ", " + std::to_string(a.dismissed) + " dismissed";
    if (a.ignored >= 1) figures += ", " + std::to_string(a.ignored) + " ignored";
    if (a.unanswered >= 1) figures += ", " + std::to_string(a.unanswered) + " unanswered";
    lines.push_back(scoreDetail(enumText(a.kind), figures));
  }
  if (attention.empty()) lines.push_back("  nothing was raised in this window");
  lines.emplace_back();
  lines.push_back("Auto-done — right, of the \"are you done?\" answers: " +
                  completions.accuracy.text());
  lines.push_back("  closed without asking " + std::to_string(completions.autoClosed) +
                  ", reopened " + std::to_string(completions.undone) + "; threshold " +
                  scoreTwoDecimals(completions.current) + ", earned " +
                  scoreTwoDecimals(completions.earned));
  for (const RuleLine& r : completions.byRule)
    lines.push_back(scoreDetail(r.rule, r.accuracy.text()));
  lines.emplace_back();
  lines.push_back("Deadline saves — finished by the deadline:");
  lines.push_back(scoreDetail("nudged", deadlines.nudged.text()));
  lines.push_back(scoreDetail("not nudged", deadlines.unnudged.text()));
  if (deadlines.late + deadlines.missed >= 1) {
    lines.push_back("  " + std::to_string(deadlines.late) + " finished late, " +
                    std::to_string(deadlines.missed) + " not finished");
  }
  lines.emplace_back();
  if (!advice.empty()) {
    lines.push_back("What to change:");
    for (const std::string& a : advice) lines.push_back("  • " + a);
  } else {
    lines.push_back("Nothing to change yet: no rate has " + std::to_string(enough) +
                    " decided cases that argue for it.");
  }
  return platform::join(lines, "\n");
}

}  // namespace tavrel::memory
