// The usage text of `tavrel`, laid out from the command table, without a final line feed
// (the writer adds one).
#pragma once

#include <string>

namespace tavrel::cli {

const std::string& usageText();

}  // namespace tavrel::cli
