// The one-line replies to a list command, in English or Russian: what was added, done, moved
// or dropped, which of two tasks is meant, what is on today, or that nothing changed. Titles
// stand in guillemets, as the caller gives them (never masked, cut or escaped here).
//
//   WorkSayReply::added("Молоко", WorkVerb::today, WorkLanguage::ru)  // "Добавил на сегодня:
//   «Молоко»." WorkSayReply::eveningAt(1110, WorkLanguage::en)                   // "Day's end
//   check-out at 18:30."
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/work/said_types.h"

namespace tavrel::memory::WorkSayReply {

std::string added(std::string_view title, std::optional<WorkVerb> day, WorkLanguage language);
std::string alreadyOnList(std::string_view title, WorkLanguage language);
std::string done(std::string_view title, WorkLanguage language);
std::string moved(std::string_view title, WorkVerb to, bool stillDueToday, WorkLanguage language);
std::string dropped(std::string_view title, WorkLanguage language);
std::string notATask(std::string_view title, WorkLanguage language);
std::string which(std::string_view first, std::string_view second, WorkLanguage language);
std::string doYouMean(std::string_view title, WorkLanguage language);
std::string noMatch(std::string_view name, WorkLanguage language);
std::string undone(std::string_view title, WorkLanguage language);
std::string nothingToUndo(WorkLanguage language);
std::string today(const std::vector<std::string>& titles, int64_t more, int64_t listCount,
                  WorkLanguage language);
std::string eveningAt(int minuteOfDay, WorkLanguage language);
std::string eveningOff(WorkLanguage language);
std::string movedAll(int64_t count, WorkLanguage language);
std::string notApplied(const std::vector<std::string>& clauses, WorkLanguage language);
std::string couldNotChange(WorkLanguage language);

}  // namespace tavrel::memory::WorkSayReply
