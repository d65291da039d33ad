// Zuzud lines, and the List Zuzud's status, brief and questions.
#include "list-kit/list_zuzud.h"

#include <algorithm>

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::Field;
using pyrecord::lenientField;
using pyrecord::Record;

namespace {

// An anchor needs a usable "start"; a piece an integer "id" and a string "title".
constexpr Field<Anchor> kAnchorFields[] = {lenientField<&Anchor::start>("start"),
                                           lenientField<&Anchor::end>("end")};
constexpr Record<Anchor> kAnchor{kAnchorFields};

constexpr Field<Piece> kPieceFields[] = {
    lenientField<&Piece::id>("id"), lenientField<&Piece::title>("title"),
    lenientField<&Piece::state>("state", pyrecord::kDefaulted)};
constexpr Record<Piece> kPiece{kPieceFields};

constexpr Field<Unsorted> kUnsortedFields[] = {lenientField<&Unsorted::id>("id"),
                                               lenientField<&Unsorted::title>("title"),
                                               lenientField<&Unsorted::with>("with")};
constexpr Record<Unsorted> kUnsorted{kUnsortedFields};

}  // namespace

}  // namespace tavrel::listkit::list

namespace tavrel::engine::pyrecord {
template <>
inline constexpr const Record<listkit::list::Anchor>* lenientRecord<listkit::list::Anchor> =
    &listkit::list::kAnchor;
template <>
inline constexpr const Record<listkit::list::Piece>* lenientRecord<listkit::list::Piece> =
    &listkit::list::kPiece;
template <>
inline constexpr const Record<listkit::list::Unsorted>* lenientRecord<listkit::list::Unsorted> =
    &listkit::list::kUnsorted;
}  // namespace tavrel::engine::pyrecord

namespace tavrel::listkit::list {

namespace {

constexpr Field<ZuzudLine> kLineFields[] = {
    lenientField<&ZuzudLine::rowKind>("row_kind", pyrecord::kDefaulted),
    lenientField<&ZuzudLine::why>("why"),
    lenientField<&ZuzudLine::closesWhen>("closes_when"),
    lenientField<&ZuzudLine::anchor>("anchor"),
    lenientField<&ZuzudLine::pieces>("pieces"),
    lenientField<&ZuzudLine::waitingOn>("waiting_on"),
    lenientField<&ZuzudLine::pointerURL>("pointer_url"),
    lenientField<&ZuzudLine::calendarKey>("calendar_key", pyrecord::kOmitAbsent),
    lenientField<&ZuzudLine::joinURL>("join_url", pyrecord::kOmitAbsent)};
constexpr Record<ZuzudLine> kLine{kLineFields};

constexpr Field<ZuzudStatus> kStatusFields[] = {
    lenientField<&ZuzudStatus::state>("state", pyrecord::kDefaulted),
    lenientField<&ZuzudStatus::asOf>("as_of"), lenientField<&ZuzudStatus::since>("since"),
    lenientField<&ZuzudStatus::pending>("pending", pyrecord::kDefaulted),
    lenientField<&ZuzudStatus::unsorted>("unsorted")};
constexpr Record<ZuzudStatus> kStatus{kStatusFields};

constexpr Field<Brief> kBriefFields[] = {
    lenientField<&Brief::kind>("kind", pyrecord::kDefaulted), lenientField<&Brief::text>("text"),
    lenientField<&Brief::taskIDs>("task_ids"), lenientField<&Brief::t>("t")};
constexpr Record<Brief> kBrief{kBriefFields};

// Written in this order; "id" is still checked before "question" since the members between
// them cannot fail.
constexpr Field<Question> kQuestionFields[] = {
    lenientField<&Question::id>("id"), lenientField<&Question::t>("t"),
    lenientField<&Question::taskID>("task_id"), lenientField<&Question::question>("question"),
    lenientField<&Question::options>("options")};
constexpr Record<Question> kQuestion{kQuestionFields};

}  // namespace

// ---- zuzud line ----

}  // namespace tavrel::listkit::list

void tavrel::listkit::collectZuzudLine(const list::ZuzudLine& line, pyrecord::TextEntries& out) {
  list::kLine.collectInto(line, out);
}

namespace tavrel::listkit::list {

ZuzudLine ZuzudLine::fromItem(const PyJSONObject& item) {
  ZuzudLine out;
  kLine.readFields(item, ListPath(), out, 0);
  return out;
}

ZuzudLine ZuzudLine::fromJSON(const PyJSON& json) {
  return fromItem(
      kitReading([&]() -> const PyJSONObject& { return pyrecord::objectAt(json, ListPath()); }));
}

void ZuzudLine::writeInto(PyJSONObject& object) const { kLine.writeInto(*this, object); }

std::vector<std::pair<std::string, PyJSON>> ZuzudLine::fields() const {
  PyJSONObject object = kLine.write(*this);
  std::vector<std::pair<std::string, PyJSON>> out;
  out.reserve(static_cast<size_t>(object.count()));
  for (size_t i = 0; i < object.keys().size(); ++i) {
    out.emplace_back(object.keys()[i], object.values()[i]);
  }
  return out;
}

PyJSON ZuzudLine::json() const { return PyJSON(kLine.write(*this)); }

// ---- status, brief, question ----

ZuzudStatus ZuzudStatus::fromJSON(const PyJSON& json, const ListPath& at) {
  ZuzudStatus out;
  if (const std::string* word = json.stringValue()) {
    out.state = ZuzudState::fromRaw(*word);
    return out;
  }
  kitReading([&] { return kStatus.readFields(pyrecord::objectAt(json, at), at, out, 0); });
  out.pending = std::max<int64_t>(out.pending, 0);
  return out;
}
void ZuzudLine::appendJSONText(std::string& out) const { kLine.appendText(*this, out); }

PyJSON ZuzudStatus::json() const { return PyJSON(kStatus.write(*this)); }

Brief Brief::fromJSON(const PyJSON& json, const ListPath& at) {
  Brief out;
  kitReading(
      [&] { return kBrief.readFields(pyrecord::objectAt(json, at), at, out, pyrecord::kRaise); });
  return out;
}
void ZuzudStatus::appendJSONText(std::string& out) const { kStatus.appendText(*this, out); }

PyJSON Brief::json() const { return PyJSON(kBrief.write(*this)); }

Question Question::fromJSON(const PyJSON& json, const ListPath& at) {
  Question out;
  kitReading([&] {
    return kQuestion.readFields(pyrecord::objectAt(json, at), at, out, pyrecord::kRaise);
  });
  return out;
}
void Brief::appendJSONText(std::string& out) const { kBrief.appendText(*this, out); }

std::optional<Question> Question::tryFromJSON(const PyJSON& json) {
  const PyJSONObject* object = json.objectValue();
  Question out;
  if (!object || !kQuestion.readFields(*object, ListPath(), out, 0)) return std::nullopt;
  return out;
}

PyJSON Question::json() const { return PyJSON(kQuestion.write(*this)); }
void Question::appendJSONText(std::string& out) const { kQuestion.appendText(*this, out); }

}  // namespace tavrel::listkit::list
