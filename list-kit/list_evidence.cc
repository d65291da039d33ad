// Things, obligations, sources and merged obligations of a list item.
#include "list-kit/list_evidence.h"

#include "list-kit/coding.h"

namespace tavrel::listkit::list {

using coding::field;
using coding::Field;
using coding::Record;

namespace {

constexpr Field<Thing> kThingFields[] = {
    field<&Thing::key>("key"), field<&Thing::kind>("kind"), field<&Thing::title>("title"),
    field<&Thing::url>("url"), field<&Thing::app>("app")};
constexpr Record<Thing> kThing{kThingFields};

constexpr Field<Obligation> kObligationFields[] = {
    field<&Obligation::id>("id"),           field<&Obligation::kind>("kind"),
    field<&Obligation::band>("band"),       field<&Obligation::with>("with"),
    field<&Obligation::thingKey>("thing_key"), field<&Obligation::text>("text"),
    field<&Obligation::openedT>("opened_t"), field<&Obligation::moments>("moments"),
    field<&Obligation::state>("state")};
constexpr Record<Obligation> kObligation{kObligationFields};

constexpr Field<Source> kSourceFields[] = {
    field<&Source::kind>("kind"), field<&Source::app>("app"),
    field<&Source::recordKey>("record_key"), field<&Source::url>("url")};
constexpr Record<Source> kSource{kSourceFields};

constexpr Field<Merged> kMergedFields[] = {
    field<&Merged::obligationID>("obligation_id"), field<&Merged::into>("into"),
    field<&Merged::text>("text"), field<&Merged::unmerge>("unmerge")};
constexpr Record<Merged> kMerged{kMergedFields};

}  // namespace

Thing Thing::fromJSON(const PyJSON& json, const ListPath& at) { return kThing.read(json, at); }
Thing Thing::fromJSON(PyJSON&& json, const ListPath& at) {
  return kThing.read(json, at, true);
}
PyJSON Thing::json() const { return PyJSON(kThing.write(*this)); }

Obligation Obligation::fromJSON(const PyJSON& json, const ListPath& at) {
  return kObligation.read(json, at);
}
Obligation Obligation::fromJSON(PyJSON&& json, const ListPath& at) {
  return kObligation.read(json, at, true);
}
void Thing::appendJSONText(std::string& out) const { kThing.appendText(*this, out); }
PyJSON Obligation::json() const { return PyJSON(kObligation.write(*this)); }
void Obligation::appendJSONText(std::string& out) const { kObligation.appendText(*this, out); }

Source Source::fromJSON(const PyJSON& json, const ListPath& at) { return kSource.read(json, at); }
Source Source::fromJSON(PyJSON&& json, const ListPath& at) {
  return kSource.read(json, at, true);
}
PyJSON Source::json() const { return PyJSON(kSource.write(*this)); }
void Source::appendJSONText(std::string& out) const { kSource.appendText(*this, out); }

Merged Merged::fromJSON(const PyJSON& json, const ListPath& at) { return kMerged.read(json, at); }
Merged Merged::fromJSON(PyJSON&& json, const ListPath& at) {
  return kMerged.read(json, at, true);
}
PyJSON Merged::json() const { return PyJSON(kMerged.write(*this)); }
void Merged::appendJSONText(std::string& out) const { kMerged.appendText(*this, out); }

}  // namespace tavrel::listkit::list
