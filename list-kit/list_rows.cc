// Snoozed and recently closed rows.
#include "list-kit/list_rows.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

constexpr Field<Snoozed> kSnoozedFields[] = {field<&Snoozed::id>("id"),
                                             field<&Snoozed::key>("key"),
                                             field<&Snoozed::title>("title"),
                                             field<&Snoozed::context>("context"),
                                             field<&Snoozed::contextNote>("context_note"),
                                             field<&Snoozed::due>("due"),
                                             field<&Snoozed::where>("where"),
                                             field<&Snoozed::until>("until"),
                                             field<&Snoozed::untilAt>("until_at"),
                                             field<&Snoozed::saidID>("said_id"),
                                             field<&Snoozed::undo>("undo"),
                                             field<&Snoozed::wake>("wake")};
constexpr Record<Snoozed> kSnoozed{kSnoozedFields};

constexpr Field<Closed> kClosedFields[] = {
    field<&Closed::id>("id"),           field<&Closed::key>("key"),
    field<&Closed::title>("title"),     field<&Closed::state>("state"),
    field<&Closed::rule>("rule"),       field<&Closed::t>("t"),
    field<&Closed::by>("by"),           field<&Closed::undo>("undo"),
    field<&Closed::context>("context"), field<&Closed::contextNote>("context_note"),
    field<&Closed::due>("due"),         field<&Closed::where>("where")};
constexpr Record<Closed> kClosed{kClosedFields};

}  // namespace

TAVREL_LIST_RECORD_CODING(Snoozed, kSnoozed)

TAVREL_LIST_RECORD_CODING(Closed, kClosed)

}  // namespace tavrel::listkit::list
