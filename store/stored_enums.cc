#include "store/stored_enums.h"

#include "platform/app_identity.h"

namespace tavrel::store {

const std::set<std::string>& sessionKindOwnApps() {
  static const std::set<std::string> apps{platform::kAppBundleIdentifier};
  return apps;
}

}  // namespace tavrel::store
