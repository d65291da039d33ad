// The list document: its schema rule, its member table and the List Zuzud views.
#include "list-kit/tavrel_list.h"

#include "list-kit/list_coding.h"

namespace tavrel::listkit {

using pyrecord::field;
using pyrecord::Field;
using pyrecord::Record;

namespace {

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The major version read as a decimal number equals `major`: leading zeros are skipped, so
// a major part too long for 64 bits is simply not equal, with no overflow.
bool majorIs(std::string_view digits, int64_t major) {
  if (digits.empty()) return false;
  size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == '0') ++i;
  return digits.substr(i) == std::to_string(major);
}

void checkSchema(const TavrelList& list, const ListPath&) {
  if (!TavrelList::supports(list.schema)) throw ListKitError::unsupportedSchema(list.schema);
}

constexpr Field<TavrelList> kListFields[] = {
    {"schema", 0, &pyrecord::readStrictMember<&TavrelList::schema>,
     &pyrecord::writeMember<&TavrelList::schema>, &checkSchema,
     &pyrecord::collectMember<&TavrelList::schema>},
    field<&TavrelList::t>("t"),
    field<&TavrelList::at>("at"),
    field<&TavrelList::rev>("rev"),
    field<&TavrelList::mode>("mode"),
    field<&TavrelList::meeting>("meeting"),
    field<&TavrelList::rightNow>("right_now"),
    field<&TavrelList::items>("items"),
    field<&TavrelList::snoozed>("snoozed"),
    field<&TavrelList::closedRecent>("closed_recent"),
    field<&TavrelList::counts>("counts"),
    field<&TavrelList::digest>("digest"),
    field<&TavrelList::events>("events", pyrecord::kOmitAbsent),
    field<&TavrelList::zuzudStatus>("zuzud_status", pyrecord::kOmitAbsent),
    field<&TavrelList::zuzudBrief>("brief", pyrecord::kOmitAbsent),
    field<&TavrelList::zuzudAsks>("asks", pyrecord::kOmitAbsent)};
constexpr Record<TavrelList> kListTavrelList{kListFields};

}  // namespace

bool TavrelList::supports(std::string_view schema) {
  constexpr std::string_view prefix = "tavrel.list/";
  if (schema.substr(0, prefix.size()) != prefix) return false;
  std::string_view rest = schema.substr(prefix.size());
  const size_t dot = rest.find('.');
  const std::string_view major = rest.substr(0, dot);
  if (!allDigits(major) || !majorIs(major, schemaMajor)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view minor = rest.substr(dot + 1);
  return !minor.empty() && allDigits(minor);
}

TAVREL_LIST_RECORD_CODING(TavrelList, kListTavrelList)

std::optional<list::ZuzudStatus> TavrelList::zuzud() const {
  if (!zuzudStatus || zuzudStatus->isNull()) return std::nullopt;
  try {
    return ZuzudStatus::fromJSON(*zuzudStatus);
  } catch (const ListKitError&) {
    return std::nullopt;
  }
}

std::optional<list::Brief> TavrelList::brief() const {
  if (!zuzudBrief || zuzudBrief->isNull()) return std::nullopt;
  try {
    return Brief::fromJSON(*zuzudBrief);
  } catch (const ListKitError&) {
    return std::nullopt;
  }
}

std::vector<list::Question> TavrelList::questions() const {
  std::vector<Question> out;
  const PyJSON::Array* asks = zuzudAsks ? zuzudAsks->arrayValue() : nullptr;
  if (!asks) return out;
  for (const PyJSON& ask : *asks) {
    if (auto q = Question::tryFromJSON(ask)) out.push_back(std::move(*q));
  }
  return out;
}

bool operator==(const TavrelList&, const TavrelList&) = default;

}  // namespace tavrel::listkit
