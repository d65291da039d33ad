// The said-command reader: a typed or spoken sentence about the task list, in English or
// Russian, read by fixed rules into the commands it settles and the clauses it leaves open
// (which task is meant, or what is asked), each open clause with the open tasks that might be
// meant. No model; the open clauses go to the said-command decision.
//
//   sentence("добавь купить хлеб на завтра, отчёт сделал и перенеси созвон на следующую неделю",
//            tasks, now)
//       // c1: add "Купить хлеб" for tomorrow; c2: done <report>; c3: next_week <call>
//
// The reader never touches the store: the caller passes the tasks (any state; the reader
// keeps the open ones) and the time. A sentence is read into at most 12 clauses. Pure and
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/work/said_types.h"

namespace tavrel::memory::WorkSay {

// Cuts the text into clauses and reads each.
Reading sentence(std::string_view text, const std::vector<Task>& tasks, int64_t now);
// Reads the whole text as one clause.
Reading command(std::string_view text, const std::vector<Task>& tasks, int64_t now);
// Whether a text is a list command at all: clearly, weakly, or not (none).
std::optional<Shape> shape(std::string_view text);

// The clauses of a sentence: cut at sequence words ("then", "потом", ...) and punctuation,
// then at "и", "а" and "and" where both halves carry a command.
std::vector<std::string> clauses(std::string_view text, const std::vector<Task>& open);
// Whether a piece, as written, carries a command: a cue verb, a day phrase, or words that
// settle on one open task.
bool carries(std::string_view piece, const std::vector<Task>& open);

}  // namespace tavrel::memory::WorkSay
