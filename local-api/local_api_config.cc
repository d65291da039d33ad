#include "local-api/local_api_config.h"

#include "platform/files.h"

namespace tavrel::localapi {

std::string LocalAPIConfig::defaultSocketPath() {
  return platform::joinPath(platform::supportDirectory(), "tavrel.sock");
}

}  // namespace tavrel::localapi
