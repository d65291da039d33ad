// Things, obligations, sources and merged obligations of a list item.
#include "list-kit/list_evidence.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

constexpr Field<Thing> kThingFields[] = {field<&Thing::key>("key"), field<&Thing::kind>("kind"),
                                         field<&Thing::title>("title"), field<&Thing::url>("url"),
                                         field<&Thing::app>("app")};
constexpr Record<Thing> kThing{kThingFields};

constexpr Field<Obligation> kObligationFields[] = {field<&Obligation::id>("id"),
                                                   field<&Obligation::kind>("kind"),
                                                   field<&Obligation::band>("band"),
                                                   field<&Obligation::with>("with"),
                                                   field<&Obligation::thingKey>("thing_key"),
                                                   field<&Obligation::text>("text"),
                                                   field<&Obligation::openedT>("opened_t"),
                                                   field<&Obligation::moments>("moments"),
                                                   field<&Obligation::state>("state")};
constexpr Record<Obligation> kObligation{kObligationFields};

constexpr Field<Source> kSourceFields[] = {field<&Source::kind>("kind"), field<&Source::app>("app"),
                                           field<&Source::recordKey>("record_key"),
                                           field<&Source::url>("url")};
constexpr Record<Source> kSource{kSourceFields};

constexpr Field<Merged> kMergedFields[] = {
    field<&Merged::obligationID>("obligation_id"), field<&Merged::into>("into"),
    field<&Merged::text>("text"), field<&Merged::unmerge>("unmerge")};
constexpr Record<Merged> kMerged{kMergedFields};

}  // namespace

TAVREL_LIST_RECORD_CODING(Thing, kThing)

TAVREL_LIST_RECORD_CODING(Obligation, kObligation)

TAVREL_LIST_RECORD_CODING(Source, kSource)

TAVREL_LIST_RECORD_CODING(Merged, kMerged)

}  // namespace tavrel::listkit::list
