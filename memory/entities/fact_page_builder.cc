// Writing and replacing the facts block of entity pages.
#include "memory/entities/fact_page_builder.h"

#include "memory/pipeline/chronicle_builder.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/entities/entity_pages.h"
#include "store/entities/entity_upkeep.h"
#include "store/memory/facts.h"

namespace tavrel::memory {
namespace {

constexpr std::string_view kDayFormat = "yyyy-MM-dd";

}  // namespace

std::string singleSpaced(std::string_view text) {
  std::string out;
  bool pendingSpace = false;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (platform::isWhiteSpace(c)) {
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(text.substr(start, at - start));
  }
  return out;
}

FactPageBuilder::Outcome FactPageBuilder::run(int64_t now, int64_t limit, bool dryRun) {
  Outcome outcome;
  for (int64_t id : store::entitiesWithNewWarmFacts(store_, limit)) {
    std::optional<store::EntityRecord> row = store::entity(store_, id);
    if (!row || row->pageProvenance == store::Provenance::confirmed) continue;
    std::vector<std::string> lines;
    for (const auto& fact : store::factsLinkedTo(
             store_, id, {store::FactState::hot, store::FactState::warm}, factLimit)) {
      if (std::optional<std::string> l = line(fact)) lines.push_back(std::move(*l));
    }
    if (lines.empty()) {
      ++outcome.skipped;
      continue;
    }
    if (!dryRun) {
      const std::string page = replacing(block(row->canonicalName, lines, now), row->pageMD);
      store::setEntityPage(store_, id, page, std::nullopt, now);
    }
    ++outcome.built;
    outcome.factsListed += static_cast<int64_t>(lines.size());
  }
  return outcome;
}

std::optional<std::string> FactPageBuilder::line(const store::FactWithEvidence& fact) const {
  if (!fact.fact.id || fact.evidence.empty()) return std::nullopt;
  const store::FactEvidenceRecord& evidence = fact.evidence.front();
  std::optional<std::string> cited = store::evidenceText(store_, evidence);
  if (!cited) return std::nullopt;
  std::string text = singleSpaced(*cited);
  if (text.empty()) return std::nullopt;
  if (platform::graphemeCount(text) > lineTextCharacters) {
    text = std::string(platform::graphemePrefix(text, lineTextCharacters)) + "…";
  }
  return "- " + periods_.string(fact.fact.lastSeenAt, kDayFormat) + " · " +
         std::string(enumText(fact.fact.kind)) + " · " + text +
         " [fact:" + std::to_string(*fact.fact.id) +
         "] [snap:" + std::to_string(evidence.snapshotID) + "]";
}

std::string FactPageBuilder::block(const std::string& name, const std::vector<std::string>& lines,
                                   int64_t now) const {
  const size_t n = lines.size();
  return std::string(openMarker) + "\n## Facts\n_" + std::to_string(n) + " fact" +
         (n == 1 ? "" : "s") + " about " + name +
         " the memory holds, newest and warmest first; rebuilt " +
         periods_.string(now, kDayFormat) + "._\n\n" + platform::join(lines, "\n") + "\n" +
         std::string(closeMarker);
}

std::string FactPageBuilder::stripped(const std::optional<std::string>& page) {
  return page ? withoutFactsBlock(*page) : std::string();
}

std::optional<std::string> FactPageBuilder::block(const std::optional<std::string>& page) {
  if (!page) return std::nullopt;
  const size_t open = page->find(openMarker);
  if (open == std::string::npos) return std::nullopt;
  const size_t close = page->find(closeMarker, open + openMarker.size());
  if (close == std::string::npos) return std::nullopt;
  return page->substr(open, close + closeMarker.size() - open);
}

std::string FactPageBuilder::replacing(const std::string& block,
                                       const std::optional<std::string>& page) {
  const std::string base = stripped(page);
  return base.empty() ? block : base + "\n\n" + block;
}

}  // namespace tavrel::memory
