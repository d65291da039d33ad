// The chronicle builder: writes one period's summary. An hour is summarised from the digested
// sessions that started in it and the agent tasks that finished in it; a day from its hours, a
// week and a month from their days, a year from its months. The model writes the prose; the
// builder picks the material, drops citations of ids the model was not given, appends the
// hour's facts-and-time block (written from the memory's own rows, no model), stores the row,
// and removes a row with nothing left under it (queueing its parents again).
//
//   ChronicleBuilder builder{store, client, prompts, config, periods};
//   ChronicleBuilder::Outcome o = builder.build(ChronicleLevel::hour, hourStart, nowMs);
//
// A row the person holds (confirmed, or deleted) is never rewritten or removed. Errors of the
// store, the prompt library, the model call and the reply's decoding end the build with
// nothing stored; an empty summary is MemoryError::badDigest("empty <level> summary for <ms>").
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "llm/json_value.h"
#include "llm/models.h"
#include "memory/llm_client.h"
#include "memory/memory_config.h"
#include "memory/period_calendar.h"
#include "memory/prompt_library.h"
#include "store/records/fact_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// The period label format of a level ("yyyy-MM-dd HH:mm" for an hour, ...).
std::string_view chronicleLabelFormat(ChronicleLevel level);
// `text` without the facts block ("<!-- facts -->" through "<!-- /facts -->"), trimmed.
std::string withoutFactsBlock(std::string_view text);

// The facts-and-time block of an hour, written from the memory's own rows.
struct ChronicleFacts {
  store::TavrelStore& store;
  const PeriodCalendar& periods;

  // None when no fact was first seen in the period and no app took 60 seconds of it.
  std::optional<std::string> block(const Period& period, int64_t now) const;
  // "- HH:mm · <kind> · <evidence text> [fact:<id>] [snap:<id>]"; none for a fact without id
  // or evidence, or whose first evidence text is gone or blank.
  std::optional<std::string> line(const store::FactWithEvidence& fact) const;
};

namespace ChronicleHour {
struct View {
  std::optional<std::string> block;   // the facts-and-time block
  std::optional<std::string> stored;  // the stored hour row's summary
  int64_t periodStart = 0;
};
// The hour containing `at` in `timeZone`, for the command line's hour view.
View block(store::TavrelStore& store, int64_t at, std::string_view timeZone, int64_t now);
}  // namespace ChronicleHour

struct ChronicleBuilder {
  struct Sources {
    std::vector<int64_t> ids{};  // sessions for an hour, chronicle rows above
    std::string text{};
    std::set<int64_t> sessionIDs{};
    std::set<int64_t> chronicleIDs{};
    int64_t taskCount = 0;
    bool operator==(const Sources&) const = default;
  };
  struct Outcome {
    bool written = false;
    int64_t sourceCount = 0;
    int64_t citationsStripped = 0;
    std::optional<llm::ModelRole> batchedRole{};
    int64_t factCount = 0;
    bool operator==(const Outcome&) const = default;
  };

  store::TavrelStore& store;
  const LLMClient& client;
  PromptLibrary prompts;
  MemoryConfig config;
  PeriodCalendar periods;

  // Builds the period of `level` containing `periodStart`.
  Outcome build(ChronicleLevel level, int64_t periodStart, int64_t now,
                std::stop_token stop = {}) const;
  // The material of one period.
  Sources sources(ChronicleLevel level, const Period& period) const;

 private:
  Sources sessionSources(const Period& period) const;
  void requeueParents(ChronicleLevel level, const Period& period, int64_t now) const;
};

}  // namespace tavrel::memory
