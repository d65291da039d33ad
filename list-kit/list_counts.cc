// Counts and list events.
#include "list-kit/list_counts.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

constexpr Field<Counts> kCountsFields[] = {
    field<&Counts::listed>("listed"),          field<&Counts::high>("high"),
    field<&Counts::middle>("middle"),          field<&Counts::checkDone>("check_done"),
    field<&Counts::checkStale>("check_stale"), field<&Counts::keptLow>("kept_low"),
    field<&Counts::folded>("folded"),          field<&Counts::abandoned>("abandoned")};
constexpr Record<Counts> kCounts{kCountsFields};

constexpr Field<ListEvent> kEventFields[] = {
    field<&ListEvent::id>("id"), field<&ListEvent::t>("t"), field<&ListEvent::kind>("kind"),
    field<&ListEvent::taskID>("task_id"), field<&ListEvent::data>("data")};
constexpr Record<ListEvent> kEvent{kEventFields};

}  // namespace

TAVREL_LIST_RECORD_CODING(Counts, kCounts)

TAVREL_LIST_RECORD_CODING(ListEvent, kEvent)

}  // namespace tavrel::listkit::list
