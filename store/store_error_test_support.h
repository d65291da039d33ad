// For store tests: the StoreError an operation throws.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "store/store_errors.h"

namespace tavrel::store::testing {

// Runs `f` and returns the StoreError it throws. Records a test failure, and returns a
// placeholder error, when it throws none; any other exception passes through.
inline StoreError storeErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const StoreError& e) {
    return e;
  }
  ADD_FAILURE() << "no StoreError thrown";
  return StoreError::invalidArgument("none");
}

}  // namespace tavrel::store::testing
