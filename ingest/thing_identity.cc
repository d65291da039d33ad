#include "ingest/thing_identity.h"

namespace tavrel::ingest::ThingKeys {

const std::unordered_set<engine::MaskedText>& lockBundles() {
  static const std::unordered_set<engine::MaskedText> bundles = {
      engine::MaskedText("com.apple.loginwindow"),
      engine::MaskedText("com.apple.ScreenSaver.Engine")};
  return bundles;
}

const std::vector<engine::PyStr>& searchParams() {
  static const std::vector<engine::PyStr> params = {"q",        "query", "search_query",
                                                    "keywords", "text",  "search"};
  return params;
}

}  // namespace tavrel::ingest::ThingKeys
