#include "ingest/capture/send_rules.h"

#include <algorithm>

#include "engine-core/fingerprint.h"
#include "ingest/capture/typed_ranges.h"
#include "ingest/sends_settings.h"

namespace tavrel::ingest::Sends {

using engine::PyStr;

std::vector<PyStr> words(const std::optional<PyStr>& text) {
  std::vector<PyStr> out;
  if (!text) return out;
  for (engine::SendPrint::Word& w : engine::SendPrint::words(*text))
    out.push_back(std::move(w.word));
  return out;
}

std::optional<PyStr> clearedText(const std::optional<PyStr>& before,
                                 const std::optional<PyStr>& after, const WordSet& labels) {
  // 1.-2.
  const PyStr oldText = before.value_or(PyStr()), newText = after.value_or(PyStr());
  const PyStr b = oldText.strip(), a = newText.strip();
  if (words(b).empty()) return std::nullopt;
  // 3.-4. Emptied, back to a label, or a remnant of at most two characters.
  if (a.isEmpty() || labels.count(a)) return b;
  if (a.len() <= 2 && b.len() > 4) return b;
  // 5. Words deleted with nothing typed in their place.
  auto [start, endBefore, endAfter] = TypedImpl::textDiff(oldText, newText);
  if (start == endAfter) {
    PyStr removed = oldText.slice(start, endBefore);
    if (words(removed).size() >= 3) return removed.strip();
  }
  return std::nullopt;
}

std::pair<double, bool> blockMatch(const std::vector<PyStr>& cw,
                                   const std::optional<PyStr>& blockText) {
  // 1.-2.
  const std::vector<PyStr> bw = words(blockText);
  const WordSet cs(cw.begin(), cw.end());
  if (cs.empty()) return {0.0, false};
  const WordSet bs(bw.begin(), bw.end());
  int64_t common = 0;
  for (const PyStr& w : bs) common += cs.count(w) ? 1 : 0;
  const double score = static_cast<double>(common) / static_cast<double>(cs.size());
  if (score < 0.7) return {score, false};
  // 3.
  if (cs.size() >= 3) return {score, true};
  // 4. Half of the block's non-numeric words are cleared words.
  int64_t plain = 0, plainIn = 0;
  for (const PyStr& w : bw) {
    if (w.isdecimal()) continue;
    ++plain;
    plainIn += cs.count(w) ? 1 : 0;
  }
  if (plain > 0 && 2 * plainIn >= plain) return {score, true};
  // 5. A short block that starts with the cleared words.
  const bool starts = bw.size() >= cw.size() && std::equal(cw.begin(), cw.end(), bw.begin());
  return {score, starts && bw.size() < 13};
}

std::pair<double, bool> promptMatch(const WordSet& cs, const WordSet& sw) {
  int64_t common = 0;
  for (const PyStr& w : sw) common += cs.count(w) ? 1 : 0;
  const double cover = cs.empty() ? 0.0 : static_cast<double>(common) / cs.size();
  const double back = sw.empty() ? 0.0 : static_cast<double>(common) / sw.size();
  const bool ok =
      (cover >= 0.7 && (cs.size() >= 3 || back >= 0.5)) || (back >= 0.7 && sw.size() >= 8);
  return {std::max(cover, back), ok};
}

std::optional<std::pair<int64_t, int64_t>> locate(const ClearedField& record, const PyStr& text,
                                                  const std::string& key, int64_t& budget) {
  // 1.-2.
  const std::vector<engine::SendPrint::Word> ws = engine::SendPrint::words(text);
  const int64_t n = static_cast<int64_t>(ws.size());
  if (n == 0 || n < record.low) return std::nullopt;
  int64_t plain = 0;
  for (const auto& w : ws) plain += w.word.isdecimal() ? 0 : 1;
  // 3. Runs of low..high words, left to right.
  std::vector<PyStr> run;
  for (int64_t size = record.low; size <= std::min(n, record.high); ++size) {
    const bool shortField = record.high <= 2 && 2 * size < plain;
    for (int64_t start = 0; start <= n - size; ++start) {
      if (shortField && (n > 12 || start > 0)) continue;
      if (++budget > SendsFix::maxTries) return std::nullopt;
      run.clear();
      for (int64_t i = start; i < start + size; ++i) run.push_back(ws[i].word);
      if (engine::SendPrint::of(run, key) == record.print) {
        return std::make_pair(ws[start].start, ws[start + size - 1].end);
      }
    }
  }
  return std::nullopt;
}

engine::MaskedText shortened(const engine::MaskedText& masked) {
  const PyStr text(masked.string());
  if (text.len() <= 200) return masked;
  return engine::MaskedText::alreadyMasked((text.slice(0, 199) + PyStr("\u2026")).string());
}

}  // namespace tavrel::ingest::Sends
