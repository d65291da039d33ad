// The error of the ownership layer (write lease, lock file, retirement of closing handles).
#pragma once

#include <string>

#include "platform/platform_errors.h"

namespace tavrel::store {

// A refusal to admit a writer or to hand a database path to a new owner. `path` is the
// database path concerned (canonical, except for failures while a lease is being made, which
// carry the path as the caller gave it); `reason` is one fixed sentence and is also the whole
// description.
class StoreOwnershipError : public Error {
 public:
  StoreOwnershipError(std::string path, std::string reason)
      : path_(std::move(path)), reason_(std::move(reason)) {}

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

  std::string description() const override { return reason_; }
  std::string typeName() const override { return "StoreOwnershipError"; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace tavrel::store
