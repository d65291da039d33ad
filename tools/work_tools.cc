#include "tools/work_tools.h"

namespace tavrel::tools::WorkTools {

const std::set<std::string>& listChangeNames() {
  static const std::set<std::string> names = {"add_work_item", "update_work_item", "push_status",
                                              "end_session"};
  return names;
}

}  // namespace tavrel::tools::WorkTools
