// Acts, their times and the act request.
//
// Each act case declares its payload once, as a lax field table; one entry per case ties
// the table to the names that select the case and to the name it is written with. Reading
// an object looks the normalized name up among the entries and reads the case's table; a
// refused member (missing, null where required, of the wrong kind) leaves the object as
// `other`, whole and unchanged. Acts nest through "commands" of a batch; the depth is
// bounded by the JSON reader's nesting limit.
#include "list-kit/act.h"

#include <array>

#include "engine-core/py_str.h"
#include "list-kit/list_coding.h"

namespace tavrel::listkit {

using pyrecord::Field;
using pyrecord::laxField;
using pyrecord::Record;

// ---- times ----

namespace {

constexpr std::array<std::string_view, 7> kUntilWords = {
    "later_today", "tonight",   "tomorrow",   "day_after_tomorrow",
    "weekend",     "next_week", "unspecified"};
constexpr std::array<UntilWord, 7> kAllUntilWords = {
    UntilWord::laterToday, UntilWord::tonight,  UntilWord::tomorrow,   UntilWord::dayAfterTomorrow,
    UntilWord::weekend,    UntilWord::nextWeek, UntilWord::unspecified};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view rawValue(UntilWord word) { return kUntilWords[static_cast<size_t>(word)]; }

std::optional<UntilWord> untilWordFromRaw(std::string_view text) {
  for (size_t i = 0; i < kUntilWords.size(); ++i) {
    if (kUntilWords[i] == text) return kAllUntilWords[i];
  }
  return std::nullopt;
}

std::span<const UntilWord> allUntilWords() { return kAllUntilWords; }

Until::Until(Form form, UntilWord word, std::string text, double seconds)
    : form_(form), word_(word), text_(std::move(text)), seconds_(seconds) {}

Until Until::word(UntilWord w) { return Until(Form::word, w, {}, 0); }
Until Until::day(std::string text) { return Until(Form::day, {}, std::move(text), 0); }
Until Until::minute(std::string text) { return Until(Form::minute, {}, std::move(text), 0); }
Until Until::epoch(double seconds) { return Until(Form::epoch, {}, {}, seconds); }
Until Until::text(std::string text) { return Until(Form::text, {}, std::move(text), 0); }

Until Until::fromString(std::string_view s) {
  if (auto w = untilWordFromRaw(s)) return word(*w);
  // YYYY-MM-DD, then optionally a "T" or a blank and HH:MM; only the shape counts.
  const bool dayShape = s.size() >= 10 && isDigit(s[0]) && isDigit(s[1]) && isDigit(s[2]) &&
                        isDigit(s[3]) && s[4] == '-' && isDigit(s[5]) && isDigit(s[6]) &&
                        s[7] == '-' && isDigit(s[8]) && isDigit(s[9]);
  if (dayShape && s.size() == 10) return day(std::string(s));
  if (dayShape && s.size() == 16 && (s[10] == 'T' || s[10] == ' ') && isDigit(s[11]) &&
      isDigit(s[12]) && s[13] == ':' && isDigit(s[14]) && isDigit(s[15])) {
    return minute(std::string(s));
  }
  return text(std::string(s));
}

PyJSON Until::json() const {
  switch (form_) {
    case Form::word:
      return PyJSON(rawValue(word_));
    case Form::epoch:
      return PyJSON(seconds_);
    case Form::day:
    case Form::minute:
    case Form::text:
      break;
  }
  return PyJSON(text_);
}

void Until::appendJSONText(std::string& out) const {
  if (form_ == Form::epoch) {
    pyrecord::appendText(seconds_, out);
  } else if (form_ == Form::word) {
    pyrecord::appendText(rawValue(word_), out);
  } else {
    pyrecord::appendText(std::string_view(text_), out);
  }
}

bool operator==(const Until& a, const Until& b) {
  if (a.form_ != b.form_) return false;
  switch (a.form_) {
    case Until::Form::word:
      return a.word_ == b.word_;
    case Until::Form::epoch:
      return a.seconds_ == b.seconds_;
    case Until::Form::day:
    case Until::Form::minute:
    case Until::Form::text:
      break;
  }
  return a.text_ == b.text_;
}

// ---- the act value ----

ActAction::ActAction() : v_(List{}) {}
ActAction::ActAction(Done a) : v_(std::move(a)) {}
ActAction::ActAction(NotATask a) : v_(std::move(a)) {}
ActAction::ActAction(Drop a) : v_(std::move(a)) {}
ActAction::ActAction(Reopen a) : v_(std::move(a)) {}
ActAction::ActAction(Keep a) : v_(std::move(a)) {}
ActAction::ActAction(Snooze a) : v_(std::move(a)) {}
ActAction::ActAction(Wake a) : v_(std::move(a)) {}
ActAction::ActAction(Add a) : v_(std::move(a)) {}
ActAction::ActAction(Rename a) : v_(std::move(a)) {}
ActAction::ActAction(Start a) : v_(std::move(a)) {}
ActAction::ActAction(Stop a) : v_(std::move(a)) {}
ActAction::ActAction(Move a) : v_(std::move(a)) {}
ActAction::ActAction(Focus a) : v_(std::move(a)) {}
ActAction::ActAction(Rule a) : v_(std::move(a)) {}
ActAction::ActAction(WaitingOn a) : v_(std::move(a)) {}
ActAction::ActAction(AskDone a) : v_(std::move(a)) {}
ActAction::ActAction(Unmerge a) : v_(std::move(a)) {}
ActAction::ActAction(Batch a) : v_(std::move(a)) {}
ActAction::ActAction(Undo a) : v_(std::move(a)) {}
ActAction::ActAction(Say a) : v_(std::move(a)) {}
ActAction::ActAction(Other a) : v_(std::move(a)) {}
ActAction::ActAction(List a) : v_(std::move(a)) {}
ActAction::ActAction(const ActAction&) = default;
ActAction::ActAction(ActAction&&) noexcept = default;
ActAction& ActAction::operator=(const ActAction&) = default;
ActAction& ActAction::operator=(ActAction&&) noexcept = default;
ActAction::~ActAction() = default;

bool operator==(const ActAction::Batch& a, const ActAction::Batch& b) {
  return a.commands == b.commands;
}

bool operator==(const ActAction& a, const ActAction& b) { return a.v_ == b.v_; }

// ---- payload tables ----

namespace {

using A = ActAction;

constexpr Field<A::Done> kDoneFields[] = {laxField<&A::Done::taskID>("task_id")};
constexpr Field<A::NotATask> kNotATaskFields[] = {laxField<&A::NotATask::taskID>("task_id")};
constexpr Field<A::Drop> kDropFields[] = {laxField<&A::Drop::taskID>("task_id")};
constexpr Field<A::Reopen> kReopenFields[] = {laxField<&A::Reopen::taskID>("task_id")};
constexpr Field<A::Keep> kKeepFields[] = {laxField<&A::Keep::taskID>("task_id")};
constexpr Field<A::Snooze> kSnoozeFields[] = {laxField<&A::Snooze::taskID>("task_id"),
                                              laxField<&A::Snooze::until>("until")};
constexpr Field<A::Wake> kWakeFields[] = {laxField<&A::Wake::taskID>("task_id")};
constexpr Field<A::Add> kAddFields[] = {
    laxField<&A::Add::title>("title"), laxField<&A::Add::start>("start"),
    laxField<&A::Add::until>("until"), laxField<&A::Add::due>("due"),
    laxField<&A::Add::refs>("refs")};
constexpr Field<A::Rename> kRenameFields[] = {laxField<&A::Rename::taskID>("task_id"),
                                              laxField<&A::Rename::title>("title")};
constexpr Field<A::Start> kStartFields[] = {laxField<&A::Start::taskID>("task_id")};
constexpr Field<A::Stop> kStopFields[] = {laxField<&A::Stop::taskID>("task_id")};
constexpr Field<A::Move> kMoveFields[] = {
    laxField<&A::Move::taskID>("task_id"),
    laxField<&A::Move::after>("after", pyrecord::kNullAbsent)};
constexpr Field<A::Focus> kFocusFields[] = {laxField<&A::Focus::taskIDs>("task_ids"),
                                            laxField<&A::Focus::project>("project")};
constexpr Field<A::Rule> kRuleFields[] = {laxField<&A::Rule::person>("person"),
                                          laxField<&A::Rule::effect>("effect")};
constexpr Field<A::WaitingOn> kWaitingOnFields[] = {laxField<&A::WaitingOn::taskID>("task_id"),
                                                    laxField<&A::WaitingOn::title>("title"),
                                                    laxField<&A::WaitingOn::with>("with")};
constexpr Field<A::AskDone> kAskDoneFields[] = {laxField<&A::AskDone::askID>("ask_id")};
constexpr Field<A::Unmerge> kUnmergeFields[] = {
    laxField<&A::Unmerge::taskID>("task_id"), laxField<&A::Unmerge::obligationID>("obligation_id")};
constexpr Field<A::Batch> kBatchFields[] = {laxField<&A::Batch::commands>("commands")};
constexpr Field<A::Undo> kUndoFields[] = {laxField<&A::Undo::saidID>("said_id")};
constexpr Field<A::Say> kSayFields[] = {laxField<&A::Say::text>("text")};

constexpr Record<A::Done> kDone{kDoneFields};
constexpr Record<A::NotATask> kNotATask{kNotATaskFields};
constexpr Record<A::Drop> kDrop{kDropFields};
constexpr Record<A::Reopen> kReopen{kReopenFields};
constexpr Record<A::Keep> kKeep{kKeepFields};
constexpr Record<A::Snooze> kSnooze{kSnoozeFields};
constexpr Record<A::Wake> kWake{kWakeFields};
constexpr Record<A::Add> kAdd{kAddFields};
constexpr Record<A::Rename> kRename{kRenameFields};
constexpr Record<A::Start> kStart{kStartFields};
constexpr Record<A::Stop> kStop{kStopFields};
constexpr Record<A::Move> kMove{kMoveFields};
constexpr Record<A::Focus> kFocus{kFocusFields};
constexpr Record<A::Rule> kRule{kRuleFields};
constexpr Record<A::WaitingOn> kWaitingOn{kWaitingOnFields};
constexpr Record<A::AskDone> kAskDone{kAskDoneFields};
constexpr Record<A::Unmerge> kUnmerge{kUnmergeFields};
constexpr Record<A::Batch> kBatch{kBatchFields};
constexpr Record<A::Undo> kUndo{kUndoFields};
constexpr Record<A::Say> kSay{kSayFields};
constexpr Record<A::List> kList{};

// One case: the name it is written with (also read), another name it is read by, and its
// payload coding.
struct ActEntry {
  std::string_view name;
  std::string_view alias;
  std::optional<ActAction> (*read)(const PyJSONObject& object);
  void (*write)(const ActAction& act, PyJSONObject& out);
  void (*text)(const ActAction& act, const pyrecord::TextEntry& action, std::string& out);
};

template <class C, const Record<C>& Table>
std::optional<ActAction> readCase(const PyJSONObject& object) {
  C payload{};
  if (!Table.readFields(object, ListPath(), payload, 0)) return std::nullopt;
  return ActAction(std::move(payload));
}

template <class C, const Record<C>& Table>
void writeCase(const ActAction& act, PyJSONObject& out) {
  Table.writeInto(*act.as<C>(), out);
}

template <class C, const Record<C>& Table>
void textCase(const ActAction& act, const pyrecord::TextEntry& action, std::string& out) {
  Table.appendText(*act.as<C>(), out, std::span<const pyrecord::TextEntry>(&action, 1));
}

template <class C, const Record<C>& Table>
constexpr ActEntry entry(std::string_view name, std::string_view alias = {}) {
  return {name, alias, &readCase<C, Table>, &writeCase<C, Table>, &textCase<C, Table>};
}

// Indexed by ActAction::Case; `other` has no entry of its own.
constexpr ActEntry kEntries[] = {
    entry<A::Done, kDone>("done"),
    entry<A::NotATask, kNotATask>("not_a_task", "not_task"),
    entry<A::Drop, kDrop>("drop"),
    entry<A::Reopen, kReopen>("reopen"),
    entry<A::Keep, kKeep>("keep"),
    entry<A::Snooze, kSnooze>("snooze"),
    entry<A::Wake, kWake>("wake"),
    entry<A::Add, kAdd>("add"),
    entry<A::Rename, kRename>("rename"),
    entry<A::Start, kStart>("start"),
    entry<A::Stop, kStop>("stop"),
    entry<A::Move, kMove>("move"),
    entry<A::Focus, kFocus>("focus"),
    entry<A::Rule, kRule>("rule"),
    entry<A::WaitingOn, kWaitingOn>("waiting_on"),
    entry<A::AskDone, kAskDone>("ask_done"),
    entry<A::Unmerge, kUnmerge>("unmerge"),
    entry<A::Batch, kBatch>("batch"),
    entry<A::Undo, kUndo>("undo"),
    entry<A::Say, kSay>("say"),
    {"", "", nullptr, nullptr, nullptr},  // other
    entry<A::List, kList>("list"),
};
static_assert(std::size(kEntries) == static_cast<size_t>(ActAction::Case::list) + 1);

// Python's whitespace among ASCII characters: \t \n \v \f \r, the separators 1C..1F, space.
bool isASCIISpace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }

}  // namespace

// ---- coding ----

std::string ActCoding::normalized(std::string_view name) {
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) {
    return engine::PyStr(name)
        .strip()
        .lower()
        .replace(engine::PyStr("-"), engine::PyStr("_"))
        .string();
  }
  size_t begin = 0;
  size_t end = name.size();
  while (begin < end && isASCIISpace(static_cast<unsigned char>(name[begin]))) ++begin;
  while (end > begin && isASCIISpace(static_cast<unsigned char>(name[end - 1]))) --end;
  std::string out(name.substr(begin, end - begin));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

ActAction ActCoding::action(const PyJSONObject& object) {
  const PyJSON* name = object.find("action");
  if (name && name->stringValue()) {
    const std::string key = normalized(*name->stringValue());
    for (const ActEntry& s : kEntries) {
      if (!s.read || (key != s.name && (s.alias.empty() || key != s.alias))) continue;
      if (auto act = s.read(object)) return std::move(*act);
      break;
    }
  }
  return ActAction(ActAction::Other{object});
}

std::string ActCoding::name(const ActAction& act) {
  if (const auto* other = act.as<ActAction::Other>()) {
    const PyJSON* name = other->object.find("action");
    const std::string* text = name ? name->stringValue() : nullptr;
    return text ? *text : std::string();
  }
  return std::string(kEntries[static_cast<size_t>(act.kind())].name);
}

PyJSONObject ActCoding::object(const ActAction& act) {
  if (const auto* other = act.as<ActAction::Other>()) return other->object;
  const ActEntry& s = kEntries[static_cast<size_t>(act.kind())];
  PyJSONObject out;
  out.set("action", PyJSON(s.name));
  s.write(act, out);
  return out;
}

Until ActCoding::until(std::string_view text) { return Until::fromString(text); }

PyJSON ActCoding::json(const Until& until) { return until.json(); }

ActAction ActAction::fromJSON(const PyJSON& json, const ListPath& at) {
  return ActCoding::action(
      kitReading([&]() -> const PyJSONObject& { return pyrecord::objectAt(json, at); }));
}

PyJSON ActAction::json() const { return PyJSON(ActCoding::object(*this)); }

void ActAction::appendJSONText(std::string& out) const {
  if (const auto* other = as<Other>()) {
    pyrecord::appendObject(other->object, out);
    return;
  }
  const ActEntry& s = kEntries[static_cast<size_t>(kind())];
  s.text(*this, {"action", &s.name, &pyrecord::emitValue<std::string_view>}, out);
}

std::string ActAction::name() const { return ActCoding::name(*this); }

// ---- the request ----

namespace {

constexpr Field<ActRequest> kRequestFields[] = {
    pyrecord::field<&ActRequest::returnList>("return_list", pyrecord::kFlag),
    pyrecord::field<&ActRequest::sinceRev>("since_rev", pyrecord::kOmitAbsent),
    pyrecord::field<&ActRequest::via>("via", pyrecord::kOmitAbsent),
    pyrecord::field<&ActRequest::phrase>("phrase", pyrecord::kOmitAbsent)};
constexpr Record<ActRequest> kRequest{kRequestFields};

}  // namespace

ActRequest::ActRequest(ActAction action, bool returnList, std::optional<int64_t> sinceRev,
                       std::optional<Via> via, std::optional<std::string> phrase)
    : action(std::move(action)),
      returnList(returnList),
      sinceRev(sinceRev),
      via(std::move(via)),
      phrase(std::move(phrase)) {}

ActRequest ActRequest::fromJSON(const PyJSON& json, const ListPath& at) {
  const PyJSONObject& object =
      kitReading([&]() -> const PyJSONObject& { return pyrecord::objectAt(json, at); });
  ActRequest out;
  kitReading([&] { return kRequest.readFields(object, at, out); });
  // The act is what remains once the request's own keys are taken out.
  PyJSONObject rest = object;
  for (const auto& key : {"return_list", "since_rev", "via", "phrase"}) rest.remove(key);
  out.action = ActCoding::action(rest);
  return out;
}

PyJSON ActRequest::json() const {
  PyJSONObject out = ActCoding::object(action);
  kRequest.writeInto(*this, out);
  return PyJSON(std::move(out));
}

void ActRequest::appendJSONText(std::string& out) const {
  engine::PyJSONWriter::write(json(), out);
}

bool operator==(const ActRequest& a, const ActRequest& b) {
  return a.action == b.action && a.returnList == b.returnList && a.sinceRev == b.sinceRev &&
         a.via == b.via && a.phrase == b.phrase;
}

}  // namespace tavrel::listkit
