// The prompt documents compiled into the library from engine-pell/prompts (the build
// generates their source with engine-pell/gen/embed_prompts.py).
#pragma once

#include <span>
#include <string_view>

namespace tavrel::engine {

struct PellPromptResource {
  std::string_view name;   // purpose + "@" + prompt version
  std::string_view bytes;  // the file's exact bytes
};

// Every compiled document, in name order.
std::span<const PellPromptResource> pellPromptResources();

}  // namespace tavrel::engine
