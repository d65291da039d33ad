#include "tools/catalogue/catalogue_errors.h"

namespace tavrel::tools {

std::string ToolCatalogueError::description() const {
  switch (kind_) {
    case Kind::missingService:
      return service_ + ": not available to the tool catalogue";
  }
  return service_;
}

}  // namespace tavrel::tools
