// List items, and the order, due, right-now, time and ask records they are made of.
#include "list-kit/list_item.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit::list {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

// A zero score, negative zero included, is written as 0.0.
constexpr double kZero = 0.0;
const double& scoreOf(const Order& order) { return order.score == 0 ? kZero : order.score; }
void writeScore(const Order& order, const Field<Order>& f, PyJSONObject& out, unsigned) {
  out.set(std::string(f.key), PyJSON(scoreOf(order)));
}
void collectScore(const Order& order, const Field<Order>& f, pyrecord::TextEntries& out, unsigned) {
  out.add(f.key, &scoreOf(order), &pyrecord::emitValue<double>);
}

// "contrib" is read before the score, so an order without either reports "contrib".
constexpr Field<Order> kOrderFields[] = {
    {"score", 0, &pyrecord::readStrictMember<&Order::score>, &writeScore, nullptr, &collectScore},
    field<&Order::why>("why"),
    field<&Order::contrib>("contrib"),
    field<&Order::moved>("moved")};
constexpr Record<Order> kOrder{kOrderFields, "contrib"};

constexpr Field<Due> kDueFields[] = {field<&Due::t>("t"), field<&Due::at>("at"),
                                     field<&Due::day>("day"), field<&Due::label>("label")};
constexpr Record<Due> kDue{kDueFields};

constexpr Field<RightNow> kRightNowFields[] = {
    field<&RightNow::taskID>("task_id"), field<&RightNow::reason>("reason"),
    field<&RightNow::reasonText>("reason_text"), field<&RightNow::since>("since"),
    field<&RightNow::pendingTaskID>("pending_task_id")};
constexpr Record<RightNow> kRightNow{kRightNowFields};

constexpr Field<TimeOn> kTimeFields[] = {field<&TimeOn::todayS>("today_s"),
                                         field<&TimeOn::totalS>("total_s")};
constexpr Record<TimeOn> kTime{kTimeFields};

constexpr Field<Ask> kAskFields[] = {field<&Ask::id>("id"), field<&Ask::kind>("kind"),
                                     field<&Ask::text>("text"), field<&Ask::t>("t")};
constexpr Record<Ask> kAsk{kAskFields};

// The zuzud line has no key of its own: "row_kind", whatever its value, marks that the item
// has one, read from the item's whole object; its keys are written after the item's own.
bool readZuzud(const PyJSONObject& object, const ListPath&, const Field<Item>&, Item& item,
               unsigned) {
  if (object.find("row_kind")) {
    item.zuzud = ZuzudLine::fromItem(object);
  } else {
    item.zuzud.reset();
  }
  return true;
}

void writeZuzud(const Item& item, const Field<Item>&, PyJSONObject& out, unsigned) {
  if (item.zuzud) item.zuzud->writeInto(out);
}

void collectZuzud(const Item& item, const Field<Item>&, pyrecord::TextEntries& out, unsigned) {
  if (item.zuzud) collectZuzudLine(*item.zuzud, out);
}

constexpr Field<Item> kItemFields[] = {
    field<&Item::id>("id"),
    field<&Item::key>("key"),
    field<&Item::rank>("rank"),
    field<&Item::title>("title"),
    field<&Item::context>("context"),
    field<&Item::contextNote>("context_note"),
    field<&Item::band>("band"),
    field<&Item::isNew>("new"),
    field<&Item::kind>("kind"),
    field<&Item::obKind>("ob_kind"),
    field<&Item::with>("with"),
    field<&Item::counterparty>("counterparty"),
    field<&Item::where>("where"),
    field<&Item::project>("project"),
    field<&Item::due>("due"),
    field<&Item::state>("state"),
    field<&Item::marks>("marks"),
    field<&Item::group>("group"),
    field<&Item::rightNow>("right_now"),
    field<&Item::order>("order"),
    field<&Item::evidence>("evidence"),
    field<&Item::asks>("asks"),
    field<&Item::things>("things"),
    field<&Item::obligations>("obligations"),
    field<&Item::firstT>("first_t"),
    field<&Item::touchT>("touch_t"),
    field<&Item::source>("source"),
    field<&Item::time>("time"),
    field<&Item::merged>("merged"),
    field<&Item::back>("back"),
    field<&Item::words>("words"),
    {"row_kind", 0, &readZuzud, &writeZuzud, nullptr, &collectZuzud}};
constexpr Record<Item> kItem{kItemFields};

}  // namespace

TAVREL_LIST_RECORD_CODING(Order, kOrder)

TAVREL_LIST_RECORD_CODING(Due, kDue)

TAVREL_LIST_RECORD_CODING(RightNow, kRightNow)

TAVREL_LIST_RECORD_CODING(TimeOn, kTime)

TAVREL_LIST_RECORD_CODING(Ask, kAsk)

TAVREL_LIST_RECORD_CODING(Item, kItem)

bool operator==(const Item&, const Item&) = default;

}  // namespace tavrel::listkit::list
