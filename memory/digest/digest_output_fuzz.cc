// Fuzz target: the digest's output types over model replies.
//
// Properties: any reply either decodes or fails with the model layer's error (never another
// exception, never a crash); a decoded digest writes a stored form that reads back equal.
//
// Seeds: tests/fixtures/memory/digest/*.json tests/fixtures/llm/*.json
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "llm/llm_errors.h"
#include "memory/digest/digest_output.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel;
  using memory::MemoryJSON;
  const std::string reply(reinterpret_cast<const char*>(data), size);
  try {
    const memory::SessionDigest digest =
        memory::SessionDigest::fromReply(reply, llm::FinishReason::stop);
    std::string stored;
    try {
      stored = MemoryJSON::encode(digest);
    } catch (const Error&) {
      return 0;  // a number that is not finite cannot be written
    }
    require(MemoryJSON::decode<memory::SessionDigest>(stored) == digest);
  } catch (const llm::LLMError&) {
  }
  try {
    (void)memory::WikiPageOutput::fromReply(reply, llm::FinishReason::stop);
    (void)memory::IdentityRefreshOutput::fromReply(reply, llm::FinishReason::stop);
    (void)memory::FollowupReviewOutput::fromReply(reply, llm::FinishReason::stop);
    (void)memory::RollupOutput::fromReply(reply, llm::FinishReason::stop);
  } catch (const llm::LLMError&) {
  }
  (void)MemoryJSON::strings(reply);
  return 0;
}
