// PyKey: a Python sort key (int, float, str or tuple) with Python's == and <.
//
// Ints and floats form one family and compare exactly (the int is never rounded to a
// double: 2^53 + 1 > 2.0^53); a NaN is unordered and equal to nothing. Strings compare by
// code points (their UTF-8 bytes), tuples element by element. A less-than across families
// (a number with a string, a tuple with a non-tuple) is Python's TypeError: it throws
// PyKeyOrderError rather than invent an order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine-core/core_errors.h"

namespace tavrel::engine {

class PyJSON;

class PyKey {
 public:
  using Tuple = std::vector<PyKey>;
  PyKey(int64_t v) : v_(v) {}
  PyKey(int v) : v_(static_cast<int64_t>(v)) {}
  PyKey(double v) : v_(v) {}
  PyKey(std::string v) : v_(std::move(v)) {}
  PyKey(const char* v) : v_(std::string(v)) {}
  PyKey(Tuple v) : v_(std::move(v)) {}
  // True sorts as 1, False as 0.
  static PyKey boolean(bool b) { return PyKey(static_cast<int64_t>(b ? 1 : 0)); }
  // The key of a JSON value: bool -> int, int, double -> float, string -> str, array ->
  // tuple (nothing when an element has no key); object, null and nothing give nothing.
  static std::optional<PyKey> fromJSON(const std::optional<PyJSON>& value);
  static std::optional<PyKey> fromJSON(const PyJSON& value);

  const std::variant<int64_t, double, std::string, Tuple>& storage() const { return v_; }

  friend bool operator==(const PyKey& a, const PyKey& b);
  friend bool operator<(const PyKey& a, const PyKey& b);
  friend bool operator>(const PyKey& a, const PyKey& b) { return b < a; }
  friend bool operator<=(const PyKey& a, const PyKey& b) { return !(b < a); }
  friend bool operator>=(const PyKey& a, const PyKey& b) { return !(a < b); }

 private:
  std::variant<int64_t, double, std::string, Tuple> v_;
};

struct PyKeyOrder {
  static bool equal(const PyKey& a, const PyKey& b);
  // Throws PyKeyOrderError across families.
  static bool less(const PyKey& a, const PyKey& b);
  // -1, 0, 1 for a < x, a == x, a > x; 2 when x is NaN. Exact.
  static int compareIntFloat(int64_t a, double x);
};

}  // namespace tavrel::engine
