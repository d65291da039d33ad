#include "store/records/entity_json.h"

#include "platform/record_coding.h"

namespace tavrel::store {

namespace {

// The lists read as the record coding reads a lenient JSON-text column.
template <class T>
std::vector<T> listOf(const std::optional<std::string>& text, std::string_view column) {
  std::optional<std::string_view> view;
  if (text) view = *text;
  return coding::decodeJSONColumnText<std::vector<T>>(view, column, kColumnOrDefault);
}

}  // namespace

std::vector<std::string> EntityJSON::strings(const std::optional<std::string>& text) {
  return listOf<std::string>(text, "aliases_json");
}

std::vector<int64_t> EntityJSON::ids(const std::optional<std::string>& text) {
  return listOf<int64_t>(text, "evidence");
}

std::string EntityJSON::encode(const std::vector<int64_t>& list) {
  return coding::jsonColumnText(list);
}

std::string EntityJSON::encode(const std::vector<std::string>& list) {
  return coding::jsonColumnText(list);
}

}  // namespace tavrel::store
