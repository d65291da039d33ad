// The case of an error and its payload, readable without the error's own type.
//
// A layer that words the errors of libraries it does not link (the tool framework words the
// store's and the time ledger's errors, yet `tavrel-mcp` links neither) finds the error's
// type by `Error::typeName()` and reads its case and values through this interface:
//
//   if (auto* c = dynamic_cast<const ErrorCase*>(&error); c && error.typeName() == "StoreError")
//     if (c->caseName() == "notFound") ... c->casePayload().find("table") ...
//
// An error type that implements it names every case and payload field in its header.
#pragma once

#include <string>

#include "platform/json.h"

namespace tavrel {

class ErrorCase {
 public:
  virtual ~ErrorCase() = default;
  // The case's name, as the type's `Kind` spells it ("notFound", "invalidRange").
  virtual std::string caseName() const = 0;
  // The case's payload as an object: each value under its field's name (an empty object for
  // a case without payload).
  virtual json::Value casePayload() const = 0;
};

}  // namespace tavrel
