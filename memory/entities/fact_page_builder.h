// The facts block of an entity's wiki page: beside the model's prose, a page lists line by
// line the facts the memory holds about the entity, each with its date, kind and citations.
// The block sits between two marker lines that Markdown does not render and always ends the
// page:
//
//   <!-- facts -->
//   ## Facts
//   _2 facts about Atlas the memory holds, newest and warmest first; rebuilt 2024-06-10._
//
//   - 2024-06-09 · decision · Atlas ships on Friday [fact:12] [snap:340]
//   - 2024-06-02 · fact · Dana leads Atlas [fact:7] [snap:311]
//   <!-- /facts -->
//
// `run` rebuilds the block of every admitted entity whose linked warm or hot facts changed
// since its page was last built (never a page the person confirmed). The static text
// operations are shared with the wiki page builder, which takes the block out before the
// model sees a page and puts it back after.
//
//   FactPageBuilder builder(store, PeriodCalendar("Europe/Berlin"));
//   FactPageBuilder::Outcome o = builder.run(now, config.reviewFactPagesPerNight, false);
//
// Synchronous; each store call is one of the store's serialised operations. A store error
// ends the run; pages already written stay written. The store must outlive the builder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/period_calendar.h"
#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// The words of `text` (split at White_Space, line breaks included) joined by single spaces.
std::string singleSpaced(std::string_view text);

class FactPageBuilder {
 public:
  static constexpr std::string_view openMarker = "<!-- facts -->";
  static constexpr std::string_view closeMarker = "<!-- /facts -->";
  // Facts read and listed per entity.
  static constexpr int64_t factLimit = 60;
  // Characters of evidence text on one line, beyond which it is cut and marked with "…".
  static constexpr size_t lineTextCharacters = 200;

  struct Outcome {
    int64_t built = 0;        // pages given a new block (in a dry run: that would be)
    int64_t skipped = 0;      // entities without a fact that gives a line
    int64_t factsListed = 0;  // lines in the blocks built
    bool operator==(const Outcome&) const = default;
  };

  // Dates are days of `periods`' zone.
  FactPageBuilder(store::TavrelStore& store, PeriodCalendar periods)
      : store_(store), periods_(std::move(periods)) {}

  // Rebuilds the blocks of at most `limit` entities whose facts changed since their page was
  // built, most recently seen first. A dry run counts the same and writes nothing.
  Outcome run(int64_t now, int64_t limit, bool dryRun);

  // "- <last seen, yyyy-MM-dd> · <kind> · <evidence text> [fact:<id>] [snap:<id>]", the
  // evidence text being the first evidence span with its white space collapsed, cut at 200
  // characters; none for a fact without id or evidence, or whose span is gone or blank.
  std::optional<std::string> line(const store::FactWithEvidence& fact) const;

  // The whole block for `lines` about the entity named `name`, rebuilt at `now`.
  std::string block(const std::string& name, const std::vector<std::string>& lines,
                    int64_t now) const;

  // The page without its block, trimmed; an opening marker without a closing one drops the
  // rest of the page. No page gives "".
  static std::string stripped(const std::optional<std::string>& page);
  // The block of the page, markers included; none without both markers.
  static std::optional<std::string> block(const std::optional<std::string>& page);
  // The page without its old block, then an empty line and `block` (or `block` alone when
  // nothing else is left).
  static std::string replacing(const std::string& block, const std::optional<std::string>& page);

 private:
  store::TavrelStore& store_;
  PeriodCalendar periods_;
};

}  // namespace tavrel::memory
