// Acts: the commands by which a client changes the task list ("done", "snooze", "add", ...),
// the times they carry, and the request that sends one act to the engine.
//
// An act is a JSON object whose "action" names it:
//
//   {"action": "snooze", "task_id": 7, "until": "tomorrow"}
//
// The same objects appear in requests, inside list rows (wake, undo, unmerge, close again)
// and in act responses. Reading an act is lenient: an object whose name is unknown, or that
// lacks a field or carries one of the wrong kind, becomes the act `other` holding the whole
// object, which is written back unchanged; only a value that is not an object is an error.
// Names are normalized before matching (Python's name.strip().lower().replace("-", "_")), so
// " Not-A-Task " selects notATask; payload words (effects, times) match exactly.
//
// A request is flat: the act's keys and "return_list", "since_rev", "via" and "phrase" stand
// side by side in one object. Those four are read strictly (a wrong kind is an error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "list-kit/list_json.h"

namespace tavrel::listkit {

// The named times of an act. A plain word set: a word outside it is no UntilWord.
enum class UntilWord {
  laterToday,
  tonight,
  tomorrow,
  dayAfterTomorrow,
  weekend,
  nextWeek,
  unspecified
};
std::string_view rawValue(UntilWord word);
std::optional<UntilWord> untilWordFromRaw(std::string_view text);
// The seven words in order.
std::span<const UntilWord> allUntilWords();

// A time an act carries: until when a task sleeps, or when a new task is due.
class Until {
 public:
  enum class Form { word, day, minute, epoch, text };

  static Until word(UntilWord w);
  // "YYYY-MM-DD".
  static Until day(std::string text);
  // "YYYY-MM-DD HH:MM" or "YYYY-MM-DDTHH:MM".
  static Until minute(std::string text);
  // Seconds since 1970.
  static Until epoch(double seconds);
  // Any other text, for the engine to interpret.
  static Until text(std::string text);
  // The form a string reads as, by its shape only: one of the seven words exactly, else the
  // day or minute shape of its UTF-8 bytes, else text. "2025-13-45" is a day.
  static Until fromString(std::string_view text);

  Form form() const { return form_; }
  // word: the word. day, minute and text: the string. epoch: the seconds.
  UntilWord untilWord() const { return word_; }
  const std::string& string() const { return text_; }
  double seconds() const { return seconds_; }

  // A word or string as a JSON string, an epoch as a JSON float.
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const Until& a, const Until& b);
  Until() = default;

 private:
  Until(Form form, UntilWord word, std::string text, double seconds);
  Form form_ = Form::text;
  UntilWord word_ = UntilWord::unspecified;
  std::string text_;
  double seconds_ = 0;
};

// The surface that sent a request.
struct ViaWords {
  enum Case { tasksPage, sideIsland, island, card, toast, chat, mcp, cli, app };
  static constexpr std::string_view words[] = {
      "tasks_page", "side_island", "island", "card", "toast", "chat", "mcp", "cli", "app"};
};
using Via = ListKitEnum<ViaWords>;

// What a rule does to a person's items.
struct EffectWords {
  enum Case { moreImportant, lessImportant };
  static constexpr std::string_view words[] = {"more_important", "less_important"};
};
using Effect = ListKitEnum<EffectWords>;

// One act on the list. The case structs hold the payload; keys are named beside each field.
class ActAction {
 public:
  // The cases in their fixed order.
  enum class Case {
    done,
    notATask,
    drop,
    reopen,
    keep,
    snooze,
    wake,
    add,
    rename,
    start,
    stop,
    move,
    focus,
    rule,
    waitingOn,
    askDone,
    unmerge,
    batch,
    undo,
    say,
    other,
    list
  };

  struct Done {          // "done"
    int64_t taskID = 0;  // "task_id"
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct NotATask {  // "not_a_task", also read as "not_task"
    int64_t taskID = 0;
    friend bool operator==(const NotATask&, const NotATask&) = default;
  };
  struct Drop {
    int64_t taskID = 0;
    friend bool operator==(const Drop&, const Drop&) = default;
  };
  struct Reopen {
    int64_t taskID = 0;
    friend bool operator==(const Reopen&, const Reopen&) = default;
  };
  struct Keep {
    int64_t taskID = 0;
    friend bool operator==(const Keep&, const Keep&) = default;
  };
  struct Snooze {
    int64_t taskID = 0;
    std::optional<Until> until;  // "until"
    friend bool operator==(const Snooze&, const Snooze&) = default;
  };
  struct Wake {
    int64_t taskID = 0;
    friend bool operator==(const Wake&, const Wake&) = default;
  };
  struct Add {
    std::string title;                             // "title"
    bool start = false;                            // "start", written only when true
    std::optional<Until> until;                    // "until"
    std::optional<Until> due;                      // "due"
    std::optional<std::vector<std::string>> refs;  // "refs"
    friend bool operator==(const Add&, const Add&) = default;
  };
  struct Rename {
    int64_t taskID = 0;
    std::string title;
    friend bool operator==(const Rename&, const Rename&) = default;
  };
  struct Start {
    int64_t taskID = 0;
    friend bool operator==(const Start&, const Start&) = default;
  };
  struct Stop {
    int64_t taskID = 0;
    friend bool operator==(const Stop&, const Stop&) = default;
  };
  struct Move {
    int64_t taskID = 0;
    std::optional<int64_t> after;  // "after", written as null when absent
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Focus {
    std::optional<std::vector<int64_t>> taskIDs;  // "task_ids"
    std::optional<std::string> project;           // "project"
    friend bool operator==(const Focus&, const Focus&) = default;
  };
  struct Rule {
    std::string person;            // "person"
    std::optional<Effect> effect;  // "effect"
    friend bool operator==(const Rule&, const Rule&) = default;
  };
  struct WaitingOn {
    std::optional<int64_t> taskID;
    std::optional<std::string> title;
    std::optional<std::string> with;  // "with"
    friend bool operator==(const WaitingOn&, const WaitingOn&) = default;
  };
  struct AskDone {
    int64_t askID = 0;  // "ask_id"
    friend bool operator==(const AskDone&, const AskDone&) = default;
  };
  struct Unmerge {
    int64_t taskID = 0;
    std::optional<int64_t> obligationID;  // "obligation_id"
    friend bool operator==(const Unmerge&, const Unmerge&) = default;
  };
  struct Batch {
    std::vector<ActAction> commands;  // "commands"; acts nest without a limit of depth
    friend bool operator==(const Batch& a, const Batch& b);
  };
  struct Undo {
    int64_t saidID = 0;  // "said_id"
    friend bool operator==(const Undo&, const Undo&) = default;
  };
  struct Say {
    std::string text;  // "text"
    friend bool operator==(const Say&, const Say&) = default;
  };
  // An act this kit does not read, held whole and written back exactly as held.
  struct Other {
    PyJSONObject object;
    friend bool operator==(const Other& a, const Other& b) { return a.object == b.object; }
  };
  struct List {  // change nothing, return the list
    friend bool operator==(const List&, const List&) = default;
  };

  ActAction();  // list
  ActAction(Done a);
  ActAction(NotATask a);
  ActAction(Drop a);
  ActAction(Reopen a);
  ActAction(Keep a);
  ActAction(Snooze a);
  ActAction(Wake a);
  ActAction(Add a);
  ActAction(Rename a);
  ActAction(Start a);
  ActAction(Stop a);
  ActAction(Move a);
  ActAction(Focus a);
  ActAction(Rule a);
  ActAction(WaitingOn a);
  ActAction(AskDone a);
  ActAction(Unmerge a);
  ActAction(Batch a);
  ActAction(Undo a);
  ActAction(Say a);
  ActAction(Other a);
  ActAction(List a);
  ActAction(const ActAction&);
  ActAction(ActAction&&) noexcept;
  ActAction& operator=(const ActAction&);
  ActAction& operator=(ActAction&&) noexcept;
  ~ActAction();

  Case kind() const { return static_cast<Case>(v_.index()); }
  // The payload when the act is of case T, else null.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(&v_);
  }

  // Reads an act; a value that is not an object fails with wrongType, expected "object".
  static ActAction fromJSON(const PyJSON& json, const ListPath& at = {});
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  // The name written for the act; for `other`, its object's "action" when that is a string
  // (unchanged), else "".
  std::string name() const;

  friend bool operator==(const ActAction& a, const ActAction& b);

 private:
  std::variant<Done, NotATask, Drop, Reopen, Keep, Snooze, Wake, Add, Rename, Start, Stop, Move,
               Focus, Rule, WaitingOn, AskDone, Unmerge, Batch, Undo, Say, Other, List>
      v_;
};

// The coding of acts and times.
namespace ActCoding {
// An act from an object; never fails (what cannot be read is `other`).
ActAction action(const PyJSONObject& object);
// The act as an object: "action" first, then its payload keys in fixed order; absent
// optional keys are left out, except "after" of move, written as null.
PyJSONObject object(const ActAction& act);
std::string name(const ActAction& act);
// Python's name.strip().lower().replace("-", "_").
std::string normalized(std::string_view name);
Until until(std::string_view text);
PyJSON json(const Until& until);
}  // namespace ActCoding

// One act and the options around it, as a client sends it.
struct ActRequest {
  ActAction action;
  bool returnList = false;            // "return_list": the client wants the list back
  std::optional<int64_t> sinceRev;    // "since_rev": the revision the client last saw
  std::optional<Via> via;             // "via"
  std::optional<std::string> phrase;  // "phrase": the person's own words for this act

  ActRequest() = default;
  ActRequest(ActAction action, bool returnList, std::optional<int64_t> sinceRev = {},
             std::optional<Via> via = {}, std::optional<std::string> phrase = {});

  // The four request keys are read strictly; the act is read from what remains.
  static ActRequest fromJSON(const PyJSON& json, const ListPath& at = {});
  // The act's keys, then "return_list" (only when true), "since_rev", "via", "phrase" (only
  // when present); a request key already in an `other` act's object keeps its position.
  PyJSON json() const;
  void appendJSONText(std::string& out) const;
  friend bool operator==(const ActRequest&, const ActRequest&);
};

}  // namespace tavrel::listkit
