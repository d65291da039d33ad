#include "list-kit/list_kit_errors.h"

#include "list-kit/list_json.h"

namespace tavrel::listkit {

ListKitError ListKitError::invalidJSON(PyJSONError error) {
  ListKitError e(Kind::invalidJSON);
  e.jsonError_ = std::move(error);
  return e;
}

ListKitError ListKitError::unsupportedSchema(std::string found) {
  ListKitError e(Kind::unsupportedSchema);
  e.path_ = std::move(found);
  return e;
}

ListKitError ListKitError::missingKey(std::string path) {
  ListKitError e(Kind::missingKey);
  e.path_ = std::move(path);
  return e;
}

ListKitError ListKitError::wrongType(std::string path, std::string expected, std::string found) {
  ListKitError e(Kind::wrongType);
  e.path_ = std::move(path);
  e.expected_ = std::move(expected);
  e.found_ = std::move(found);
  return e;
}

ListKitError ListKitError::fromRecordError(const engine::PyRecordError& error) {
  if (error.kind() == engine::PyRecordError::Kind::missingKey) return missingKey(error.path());
  return wrongType(error.path(), error.expected(), error.found());
}

bool operator==(const ListKitError& a, const ListKitError& b) {
  return a.kind_ == b.kind_ && a.path_ == b.path_ && a.expected_ == b.expected_ &&
         a.found_ == b.found_ && a.jsonError_ == b.jsonError_;
}

namespace {

// The parser's error as its case name with labelled values:
// invalid(offset: 3, reason: "Expecting value").
std::string render(const PyJSONError& e) {
  const char* name = "nonFiniteFloat";
  switch (e.kind()) {
    case PyJSONError::Kind::invalid:
      name = "invalid";
      break;
    case PyJSONError::Kind::unsupported:
      name = "unsupported";
      break;
    case PyJSONError::Kind::nonFiniteFloat:
      return name;
  }
  return std::string(name) + "(offset: " + std::to_string(e.offset()) +
         ", reason: " + quotedForMessage(e.reason()) + ")";
}

}  // namespace

std::string ListKitError::description() const {
  switch (kind_) {
    case Kind::invalidJSON:
      return "not JSON: " + (jsonError_ ? render(*jsonError_) : std::string());
    case Kind::unsupportedSchema:
      return "unsupported list schema " + quotedForMessage(path_) + " (this kit reads " +
             "tavrel.list/1)";
    case Kind::missingKey:
      return path_ + ": missing";
    case Kind::wrongType:
      return path_ + ": expected " + expected_ + ", found " + found_;
  }
  return {};
}

}  // namespace tavrel::listkit
