// Back traces and words of a list item.
#include "list-kit/list_said.h"

#include "list-kit/coding.h"

namespace tavrel::listkit::list {

using coding::field;
using coding::Field;
using coding::Record;

namespace {

constexpr Field<Back> kBackFields[] = {
    field<&Back::saidID>("said_id"), field<&Back::action>("action"), field<&Back::t>("t"),
    field<&Back::why>("why"),        field<&Back::undo>("undo"),
    field<&Back::closeAgain>("close_again")};
constexpr Record<Back> kBack{kBackFields};

constexpr Field<Word> kWordFields[] = {
    field<&Word::saidID>("said_id"), field<&Word::action>("action"), field<&Word::t>("t"),
    field<&Word::undo>("undo")};
constexpr Record<Word> kWord{kWordFields};

}  // namespace

Back Back::fromJSON(const PyJSON& json, const ListPath& at) { return kBack.read(json, at); }
Back Back::fromJSON(PyJSON&& json, const ListPath& at) {
  return kBack.read(json, at, true);
}
PyJSON Back::json() const { return PyJSON(kBack.write(*this)); }
void Back::appendJSONText(std::string& out) const { kBack.appendText(*this, out); }

Word Word::fromJSON(const PyJSON& json, const ListPath& at) { return kWord.read(json, at); }
Word Word::fromJSON(PyJSON&& json, const ListPath& at) {
  return kWord.read(json, at, true);
}
PyJSON Word::json() const { return PyJSON(kWord.write(*this)); }
void Word::appendJSONText(std::string& out) const { kWord.appendText(*this, out); }

}  // namespace tavrel::listkit::list
