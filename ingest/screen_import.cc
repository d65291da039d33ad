#include "ingest/screen_import.h"

#include <utility>

namespace tavrel::ingest {

ScreenImport::ScreenImport(engine::EngineStore& store, std::string root, engine::OracleMask mask,
                           std::shared_ptr<const platform::RuntimeClock> workClock)
    : store_(&store),
      root_(std::move(root)),
      mask_(std::move(mask)),
      workClock_(std::move(workClock)) {
  while (root_.size() >= 2 && root_.back() == '/') root_.pop_back();
}

}  // namespace tavrel::ingest
