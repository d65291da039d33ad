// Lets GoogleTest print engine JSON values as their canonical text in failure messages.
#pragma once

#include <ostream>

#include "engine-core/py_json.h"

namespace tavrel::engine {

inline void PrintTo(const PyJSON& value, std::ostream* out) {
  try {
    *out << value.jdump();
  } catch (const PyJSONError&) {
    *out << "(a value with a NaN or an infinity)";
  }
}

}  // namespace tavrel::engine
