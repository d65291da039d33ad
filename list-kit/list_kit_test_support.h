// Helpers of the list-kit tests: well-formed sample records in their written form, edits of
// a JSON text at a path, and the error text a reader gives.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "list-kit/act_response.h"
#include "list-kit/tavrel_list.h"

namespace tavrel::listkit::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/list-kit/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// One step into a JSON value: an object key or an array index.
using Step = std::variant<std::string, int>;

// `text` with the value at `path` replaced by `value` (a JSON text), or removed when
// `value` is nothing. The result is in canonical form.
inline std::string edit(const std::string& text, const std::vector<Step>& path,
                        std::optional<std::string> value) {
  PyJSON root = PyJSON::parse(text);
  PyJSON* at = &root;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (auto* key = std::get_if<std::string>(&path[i])) {
      at = at->objectValue()->find(*key);
    } else {
      at = &(*at->arrayValue())[static_cast<size_t>(std::get<int>(path[i]))];
    }
  }
  const Step& last = path.back();
  if (auto* key = std::get_if<std::string>(&last)) {
    if (value) {
      at->objectValue()->set(*key, PyJSON::parse(*value));
    } else {
      at->objectValue()->remove(*key);
    }
  } else {
    (*at->arrayValue())[static_cast<size_t>(std::get<int>(last))] = PyJSON::parse(*value);
  }
  return root.jdump();
}

// The description of the error that decoding `text` as R throws, or "no error".
template <class R>
std::string errorOf(std::string_view text) {
  try {
    (void)decode<R>(text);
  } catch (const ListKitError& e) {
    return e.description();
  }
  return "no error";
}

// Well-formed records in written form.
inline const std::string kAct = R"({"action":"done","task_id":7})";
inline const std::string kDue =
    R"({"t":1767600000.0,"at":"2026-01-05T09:00:00+01:00","day":"Mon 5 Jan","label":"today"})";
inline const std::string kOrder =
    R"({"score":2.5,"why":"due today","contrib":{"due":1.5,"person":1.0},"moved":false})";
inline const std::string kSource =
    R"({"kind":"record","app":"Mail","record_key":"mail:42","url":null})";
inline const std::string kTime = R"({"today_s":600,"total_s":5400})";

inline std::string itemText(int64_t id) {
  return R"({"id":)" + std::to_string(id) + R"(,"key":"task:)" + std::to_string(id) +
         R"(","rank":1,"title":"Send the contract","context":null,)"
         R"("context_note":null,"band":"high","new":false,"kind":"obligation",)"
         R"("ob_kind":"i_promised","with":"Anna","counterparty":"Anna","where":null,)"
         R"("project":null,"due":)" +
         kDue + R"(,"state":"open","marks":[],"group":"main","right_now":false,"order":)" + kOrder +
         R"(,"evidence":["said so in the call"],"asks":[],"things":[],"obligations":[],)"
         R"("first_t":1767500000.0,"touch_t":null,"source":)" +
         kSource + R"(,"time":)" + kTime + R"(,"merged":[],"back":null,"words":[]})";
}

inline const std::string kCounts =
    R"({"listed":3,"high":1,"middle":2,"check_done":0,"check_stale":0,"kept_low":4,)"
    R"("folded":1,"abandoned":0})";

inline std::string documentText() {
  return R"({"schema":"tavrel.list/1","t":1767600000.0,"at":null,"rev":12,"mode":"focused",)"
         R"("meeting":false,"right_now":null,"items":[)" +
         itemText(1) + "," + itemText(2) + "," + itemText(3) +
         R"(],"snoozed":[],"closed_recent":[],"counts":)" + kCounts + R"(,"digest":"ab12"})";
}

}  // namespace tavrel::listkit::testing
