#include "llm/digest.h"

#include "platform/sha.h"

namespace tavrel::llm {

std::string sha256(std::string_view bytes) {
  const platform::SHA256Digest digest = platform::sha256(bytes);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string sha256Hex(std::string_view bytes) { return platform::sha256Hex(bytes); }

}  // namespace tavrel::llm
