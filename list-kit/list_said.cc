// Back traces and words of a list item.
#include "list-kit/list_said.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

constexpr Field<Back> kBackFields[] = {field<&Back::saidID>("said_id"),
                                       field<&Back::action>("action"),
                                       field<&Back::t>("t"),
                                       field<&Back::why>("why"),
                                       field<&Back::undo>("undo"),
                                       field<&Back::closeAgain>("close_again")};
constexpr Record<Back> kBack{kBackFields};

constexpr Field<Word> kWordFields[] = {field<&Word::saidID>("said_id"),
                                       field<&Word::action>("action"), field<&Word::t>("t"),
                                       field<&Word::undo>("undo")};
constexpr Record<Word> kWord{kWordFields};

}  // namespace

TAVREL_LIST_RECORD_CODING(Back, kBack)

TAVREL_LIST_RECORD_CODING(Word, kWord)

}  // namespace tavrel::listkit::list
