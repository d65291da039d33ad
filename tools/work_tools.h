// The names of the tools that change the user's task list, and the sentence a client that
// may only read the list is told instead. The tool registry refuses an MCP caller's call of
// one of them while list changes are not allowed; the local API's consent lists them only
// to clients allowed to change the list.
#pragma once

#include <set>
#include <string>

namespace tavrel::tools::WorkTools {

// "add_work_item", "update_work_item", "push_status" and "end_session".
const std::set<std::string>& listChangeNames();

inline constexpr const char* listChangeRefusal =
    "This AI tool may only read the user's list, so nothing was changed; the user can let it "
    "change the list in Tavrel \u2192 Integrations \u2192 Advanced.";

}  // namespace tavrel::tools::WorkTools
