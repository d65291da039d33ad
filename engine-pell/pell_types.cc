#include "engine-pell/pell_types.h"

#include <bit>
#include <cstring>

#include "engine-core/engine_core_module.h"
#include "engine-core/py_str.h"

namespace tavrel::engine {

const std::string& PellConstants::engineVersion() {
  static const std::string version =
      std::string(TavrelEngineCore::version) + "+" + std::string(oracleTag);
  return version;
}

int64_t pellCodePoints(std::string_view utf8) {
  // Counts the bytes that do not continue a sequence (10xxxxxx), eight at a time.
  int64_t continuation = 0;
  size_t i = 0;
  for (; i + 8 <= utf8.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, utf8.data() + i, 8);
    continuation += std::popcount(w & ~(w << 1) & 0x8080808080808080ull);
  }
  for (; i < utf8.size(); ++i) {
    continuation += (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80;
  }
  return static_cast<int64_t>(utf8.size()) - continuation;
}

bool pellTruthy(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return *value.boolValue();
    case PyJSON::Type::integer:
      return *value.intValue() != 0;
    case PyJSON::Type::floating:
      return *value.doubleValue() != 0.0;
    case PyJSON::Type::string:
      return !value.stringValue()->empty();
    case PyJSON::Type::array:
      return !value.arrayValue()->empty();
    case PyJSON::Type::object:
      return !value.objectValue()->isEmpty();
    case PyJSON::Type::null:
      return false;
  }
  return false;
}

namespace {
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string pellErrorText(const PyJSONError& error) {
  switch (error.kind()) {
    case PyJSONError::Kind::invalid:
      return "invalid(offset: " + std::to_string(error.offset()) +
             ", reason: " + quoted(error.reason()) + ")";
    case PyJSONError::Kind::unsupported:
      return "unsupported(offset: " + std::to_string(error.offset()) +
             ", reason: " + quoted(error.reason()) + ")";
    case PyJSONError::Kind::nonFiniteFloat:
      return "nonFiniteFloat";
  }
  return "nonFiniteFloat";
}

}  // namespace tavrel::engine
