#include "store/store_errors.h"

#include "platform/local_time.h"
#include "platform/text.h"

namespace tavrel::store {

StoreError StoreError::notFound(std::string table, int64_t id) {
  StoreError e(Kind::notFound);
  e.table_ = std::move(table);
  e.id_ = id;
  return e;
}

StoreError StoreError::builtinExclusion(int64_t id) {
  StoreError e(Kind::builtinExclusion);
  e.id_ = id;
  return e;
}

StoreError StoreError::missingID(std::string table) {
  StoreError e(Kind::missingID);
  e.table_ = std::move(table);
  return e;
}

StoreError StoreError::invalidArgument(std::string reason) {
  StoreError e(Kind::invalidArgument);
  e.reason_ = std::move(reason);
  return e;
}

StoreError StoreError::storageUnavailable(std::string path, std::string reason) {
  StoreError e(Kind::storageUnavailable);
  e.path_ = std::move(path);
  e.reason_ = std::move(reason);
  return e;
}

StoreError StoreError::schemaBehind(std::vector<std::string> pending) {
  StoreError e(Kind::schemaBehind);
  e.pending_ = std::move(pending);
  return e;
}

const char* StoreError::kindName(Kind kind) {
  switch (kind) {
    case Kind::notFound:
      return "notFound";
    case Kind::builtinExclusion:
      return "builtinExclusion";
    case Kind::missingID:
      return "missingID";
    case Kind::invalidArgument:
      return "invalidArgument";
    case Kind::storageUnavailable:
      return "storageUnavailable";
    case Kind::schemaBehind:
      return "schemaBehind";
  }
  return "unknown";
}

std::string StoreError::description() const {
  std::string out = kindName(kind_);
  out += "(";
  switch (kind_) {
    case Kind::notFound:
      out += "table: " + platform::debugQuoted(table_) + ", id: " + std::to_string(id_);
      break;
    case Kind::builtinExclusion:
      out += "id: " + std::to_string(id_);
      break;
    case Kind::missingID:
      out += "table: " + platform::debugQuoted(table_);
      break;
    case Kind::invalidArgument:
      out += "reason: " + platform::debugQuoted(reason_);
      break;
    case Kind::storageUnavailable:
      out +=
          "path: " + platform::debugQuoted(path_) + ", reason: " + platform::debugQuoted(reason_);
      break;
    case Kind::schemaBehind: {
      out += "pending: [";
      for (size_t i = 0; i < pending_.size(); ++i) {
        if (i > 0) out += ", ";
        out += platform::debugQuoted(pending_[i]);
      }
      out += "]";
      break;
    }
  }
  out += ")";
  return out;
}

json::Value StoreError::casePayload() const {
  json::Value out = json::Value(json::Object{});
  switch (kind_) {
    case Kind::notFound:
      out.set("table", table_);
      out.set("id", id_);
      break;
    case Kind::builtinExclusion:
      out.set("id", id_);
      break;
    case Kind::missingID:
      out.set("table", table_);
      break;
    case Kind::invalidArgument:
      out.set("reason", reason_);
      break;
    case Kind::storageUnavailable:
      out.set("path", path_);
      out.set("reason", reason_);
      break;
    case Kind::schemaBehind: {
      json::Array names;
      for (const std::string& name : pending_) names.emplace_back(name);
      out.set("pending", json::Value(std::move(names)));
      break;
    }
  }
  return out;
}

bool operator==(const StoreError& a, const StoreError& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case StoreError::Kind::notFound:
      return a.table_ == b.table_ && a.id_ == b.id_;
    case StoreError::Kind::builtinExclusion:
      return a.id_ == b.id_;
    case StoreError::Kind::missingID:
      return a.table_ == b.table_;
    case StoreError::Kind::invalidArgument:
      return a.reason_ == b.reason_;
    case StoreError::Kind::storageUnavailable:
      return a.path_ == b.path_ && a.reason_ == b.reason_;
    case StoreError::Kind::schemaBehind:
      return a.pending_ == b.pending_;
  }
  return false;
}

void requireKnownTimeZone(std::string_view zoneID) {
  if (!zoneID.empty() && !platform::isKnownTimeZone(zoneID)) {
    throw StoreError::invalidArgument("unknown time zone: " + std::string(zoneID));
  }
}

}  // namespace tavrel::store
