#include "memory/digest/digest_refusals.h"

#include "platform/record_coding.h"

namespace tavrel::memory {

namespace {

template <class E>
E reasonFromJSON(const json::Value& value, const std::vector<std::string>& path) {
  constexpr auto table = enumTexts<E>;
  return static_cast<E>(
      coding::readEnumIndex(value, path, table.name, table.texts.data(), table.texts.size()));
}

}  // namespace

AdmissionRefusal admissionRefusalFromJSON(const json::Value& value,
                                          const std::vector<std::string>& path) {
  return reasonFromJSON<AdmissionRefusal>(value, path);
}

LinkRefusal linkRefusalFromJSON(const json::Value& value, const std::vector<std::string>& path) {
  return reasonFromJSON<LinkRefusal>(value, path);
}

DigestSkipReason digestSkipReasonFromJSON(const json::Value& value,
                                          const std::vector<std::string>& path) {
  return reasonFromJSON<DigestSkipReason>(value, path);
}

}  // namespace tavrel::memory
