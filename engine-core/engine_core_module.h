// Module constants of the Python-exact runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::engine::TavrelEngineCore {

// The runtime's version; the decision client derives the engine version from it.
inline constexpr std::string_view version = "0.0.1";

// The identifier of a captured moment: runID, "-", seq zero-padded to at least 5 digits.
// Throws PyStrError (ValueError) for a negative seq.
std::string snapshotID(std::string_view runID, int64_t seq);

}  // namespace tavrel::engine::TavrelEngineCore
