#include "flow/work_reading/understanding_values.h"

#include <algorithm>

#include "flow/session/anchors.h"
#include "flow/session/titles.h"
#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/flow/flow_sessions.h"

namespace tavrel {

namespace wu = flow::WorkUnderstanding;

// The codings of the stored JSON form (understanding_values.h).
template <>
struct JSONCoding<wu::Surface> {
  static json::Value encode(const wu::Surface& s) {
    json::Value payload{json::Object{}};
    switch (s.kind) {
      case wu::Surface::Kind::document:
        payload.set("path", s.path);
        break;
      case wu::Surface::Kind::url:
        payload.set("address", s.address);
        payload.set("app", s.app);
        break;
      case wu::Surface::Kind::title:
        payload.set("app", s.app);
        payload.set("title", s.title);
        break;
    }
    json::Value object{json::Object{}};
    object.set(s.kind == wu::Surface::Kind::document ? "document"
               : s.kind == wu::Surface::Kind::url    ? "url"
                                                     : "title",
               std::move(payload));
    return object;
  }

  static wu::Surface decode(const json::Value& value, std::vector<std::string>& path) {
    const std::string_view key = coding::readCaseKey(value, path, {"document", "url", "title"});
    path.emplace_back(key);
    coding::ObjectReader r(*value.find(key), path);
    wu::Surface s;
    if (key == "document") {
      s = wu::Surface::document(r.read<std::string>("path"));
    } else if (key == "url") {
      std::string app = r.read<std::string>("app");
      s = wu::Surface::url(std::move(app), r.read<std::string>("address"));
    } else {
      std::string app = r.read<std::string>("app");
      s = wu::Surface::windowTitle(std::move(app), r.read<std::string>("title"));
    }
    path.pop_back();
    return s;
  }
};

template <>
struct JSONCoding<wu::Obligation> {
  static json::Value encode(const wu::Obligation& o) {
    json::Value object{json::Object{}};
    object.set("action", std::string(enumText(o.action)));
    object.set("id", o.id);
    object.set("isBlocking", o.isBlocking);
    object.set("owner", std::string(enumText(o.owner)));
    return object;
  }

  static wu::Obligation decode(const json::Value& value, std::vector<std::string>& path) {
    coding::ObjectReader r(value, path);
    wu::Obligation o;
    o.action = r.read<wu::Action>("action");
    o.id = r.read<std::string>("id");
    o.isBlocking = r.read<bool>("isBlocking");
    o.owner = r.read<wu::Owner>("owner");
    return o;
  }
};

template <>
struct JSONCoding<wu::Change> {
  static json::Value encode(const wu::Change& c) {
    json::Value payload{json::Object{}};
    switch (c.kind) {
      case wu::Change::Kind::link:
        payload.set("relation", std::string(enumText(c.relation)));
        payload.set("surface", JSONCoding<wu::Surface>::encode(c.surface));
        break;
      case wu::Change::Kind::obligation:
        payload.set("_0", JSONCoding<wu::Obligation>::encode(c.obligationValue));
        break;
      case wu::Change::Kind::obligationStatus:
        payload.set("id", c.statusID);
        payload.set("status", std::string(enumText(c.status)));
        break;
      case wu::Change::Kind::deadline:
        if (c.at) payload.set("at", *c.at);
        if (c.obligationID) payload.set("obligationID", *c.obligationID);
        break;
      case wu::Change::Kind::deferUntil:
        if (c.at) payload.set("_0", *c.at);
        break;
      case wu::Change::Kind::readiness:
        payload.set("_0", std::string(enumText(c.readiness)));
        break;
    }
    json::Value object{json::Object{}};
    object.set(std::string(c.word()), std::move(payload));
    return object;
  }

  static wu::Change decode(const json::Value& value, std::vector<std::string>& path) {
    const std::string_view key = coding::readCaseKey(
        value, path,
        {"link", "obligation", "obligationStatus", "deadline", "deferUntil", "readiness"});
    path.emplace_back(key);
    coding::ObjectReader r(*value.find(key), path);
    wu::Change c;
    if (key == "link") {
      const wu::Relation relation = r.read<wu::Relation>("relation");
      c = wu::Change::link(r.read<wu::Surface>("surface"), relation);
    } else if (key == "obligation") {
      c = wu::Change::obligation(r.read<wu::Obligation>("_0"));
    } else if (key == "obligationStatus") {
      std::string id = r.read<std::string>("id");
      c = wu::Change::obligationStatus(std::move(id), r.read<wu::ObligationStatus>("status"));
    } else if (key == "deadline") {
      const std::optional<int64_t> at = r.read<std::optional<int64_t>>("at");
      c = wu::Change::deadline(r.read<std::optional<std::string>>("obligationID"), at);
    } else if (key == "deferUntil") {
      c = wu::Change::deferUntil(r.read<std::optional<int64_t>>("_0"));
    } else {
      c = wu::Change::readinessOf(r.read<wu::Readiness>("_0"));
    }
    path.pop_back();
    return c;
  }
};

template <>
struct JSONCoding<wu::Event> {
  static json::Value encode(const wu::Event& e) {
    json::Value object{json::Object{}};
    object.set("at", e.at);
    object.set("authority", std::string(enumText(e.authority)));
    object.set("certainty", std::string(enumText(e.certainty)));
    object.set("change", JSONCoding<wu::Change>::encode(e.change));
    object.set("evidence", coding::encodeValue(e.evidence));
    if (e.expiresAt) object.set("expiresAt", *e.expiresAt);
    object.set("id", e.id);
    object.set("laneID", e.laneID);
    object.set("mode", std::string(enumText(e.mode)));
    return object;
  }

  static wu::Event decode(const json::Value& value, std::vector<std::string>& path) {
    coding::ObjectReader r(value, path);
    wu::Event e;
    e.at = r.read<int64_t>("at");
    e.authority = r.read<wu::Authority>("authority");
    e.certainty = r.read<wu::Certainty>("certainty");
    e.change = r.read<wu::Change>("change");
    e.evidence = r.read<std::vector<store::FlowWorkEvidenceReference>>("evidence");
    e.expiresAt = r.read<std::optional<int64_t>>("expiresAt");
    e.id = r.read<std::string>("id");
    e.laneID = r.read<int64_t>("laneID");
    e.mode = r.read<wu::Mode>("mode");
    return e;
  }
};

namespace flow {

namespace {

template <class T>
T decodeRoot(const json::Value& value) {
  coding::Path path;
  return JSONCoding<T>::decode(value, path);
}

// The canonical text of a coded value: compact, keys sorted at every depth, "/" unescaped.
std::string canonicalText(const json::Value& value) {
  try {
    return json::write(value, json::WriteOptions::compact());
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

namespace WorkUnderstanding {

Certainty certaintyOf(Authority authority) {
  switch (authority) {
    case Authority::inferred:
      return Certainty::inferred;
    case Authority::observed:
      return Certainty::observed;
    case Authority::user:
      return Certainty::confirmed;
  }
  return Certainty::inferred;
}

// ---- Surface, Obligation ---------------------------------------------------------------------

std::string Surface::key() const {
  const std::optional<Surface> canon = WorkUnderstandingPolicy::canonical(*this);
  return WorkUnderstandingPolicy::encoded(canon ? *canon : *this);
}

json::Value Surface::toJSON() const { return JSONCoding<Surface>::encode(*this); }
Surface Surface::fromJSON(const json::Value& value) { return decodeRoot<Surface>(value); }
json::Value Obligation::toJSON() const { return JSONCoding<Obligation>::encode(*this); }
Obligation Obligation::fromJSON(const json::Value& value) { return decodeRoot<Obligation>(value); }

// ---- Change ----------------------------------------------------------------------------------

Change Change::link(Surface surface, Relation relation) {
  Change c;
  c.kind = Kind::link;
  c.surface = std::move(surface);
  c.relation = relation;
  return c;
}

Change Change::obligation(Obligation obligation) {
  Change c;
  c.kind = Kind::obligation;
  c.obligationValue = std::move(obligation);
  return c;
}

Change Change::obligationStatus(std::string id, ObligationStatus status) {
  Change c;
  c.kind = Kind::obligationStatus;
  c.statusID = std::move(id);
  c.status = status;
  return c;
}

Change Change::deadline(std::optional<std::string> obligationID, std::optional<int64_t> at) {
  Change c;
  c.kind = Kind::deadline;
  c.obligationID = std::move(obligationID);
  c.at = at;
  return c;
}

Change Change::deferUntil(std::optional<int64_t> at) {
  Change c;
  c.kind = Kind::deferUntil;
  c.at = at;
  return c;
}

Change Change::readinessOf(Readiness readiness) {
  Change c;
  c.kind = Kind::readiness;
  c.readiness = readiness;
  return c;
}

std::string_view Change::word() const {
  switch (kind) {
    case Kind::link:
      return "link";
    case Kind::obligation:
      return "obligation";
    case Kind::obligationStatus:
      return "obligationStatus";
    case Kind::deadline:
      return "deadline";
    case Kind::deferUntil:
      return "deferUntil";
    case Kind::readiness:
      return "readiness";
  }
  return {};
}

std::string Change::scope() const {
  switch (kind) {
    case Kind::link:
      return "link:" + surface.key();
    case Kind::obligation:
      return "obligation:" + obligationValue.id;
    case Kind::obligationStatus:
      return "status:" + statusID;
    case Kind::deadline:
      return obligationID ? "deadline:obligation:" + *obligationID : "deadline:work";
    case Kind::deferUntil:
      return "defer:work";
    case Kind::readiness:
      return "readiness:work";
  }
  return {};
}

json::Value Change::toJSON() const { return JSONCoding<Change>::encode(*this); }
Change Change::fromJSON(const json::Value& value) { return decodeRoot<Change>(value); }

// ---- Event -----------------------------------------------------------------------------------

Event Event::make(std::string id, int64_t laneID, int64_t at, Authority authority, Mode mode,
                  Change change, std::vector<store::FlowWorkEvidenceReference> evidence,
                  std::optional<int64_t> expiresAt) {
  Event e;
  e.id = std::move(id);
  e.laneID = laneID;
  e.at = at;
  e.authority = authority;
  e.certainty = certaintyOf(authority);
  e.mode = mode;
  e.change = std::move(change);
  e.evidence = std::move(evidence);
  e.expiresAt = expiresAt;
  return e;
}

json::Value Event::toJSON() const { return JSONCoding<Event>::encode(*this); }
Event Event::fromJSON(const json::Value& value) { return decodeRoot<Event>(value); }

// ---- RankHint, surfaces ----------------------------------------------------------------------

std::optional<RankHint::Tier> RankHint::tierOf(int64_t code) {
  if (code < 0 || code > 6) return std::nullopt;
  return static_cast<Tier>(code);
}

std::optional<Surface> surface(const LaneObservationInput& input) {
  if (input.documentPath) {
    if (std::optional<std::string> path =
            WorkDiscoveryPolicy::normalizedPath(*input.documentPath)) {
      return Surface::document(std::move(*path));
    }
  }
  if (std::optional<std::string> address = LaneAnchor::normalizedWorkURL(input.url)) {
    return Surface::url(platform::lowercased(input.appBundleID), std::move(*address));
  }
  if (input.windowTitle) {
    const std::string title = FlowTitle::clean(*input.windowTitle);
    if (!title.empty()) {
      return Surface::windowTitle(platform::lowercased(input.appBundleID),
                                  platform::lowercased(title));
    }
  }
  return std::nullopt;
}

// ---- The namespace's operations --------------------------------------------------------------

bool append(const Event& event, store::TavrelStore& store, int64_t now, const Rules& rules) {
  return rules.append(event, store, now);
}

Projection loadLane(int64_t laneID, store::TavrelStore& store, int64_t now, const Rules& rules) {
  std::map<int64_t, Projection> loaded = rules.load({laneID}, store, now);
  if (auto it = loaded.find(laneID); it != loaded.end()) return std::move(it->second);
  return rules.project(laneID, {}, {}, now);
}

std::map<int64_t, Projection> loadSession(int64_t sessionID, store::TavrelStore& store, int64_t now,
                                          const Rules& rules) {
  std::vector<int64_t> laneIDs;
  for (const store::FlowLaneRecord& lane : store::flowLanes(store, sessionID, false)) {
    if (lane.id) laneIDs.push_back(*lane.id);
  }
  if (laneIDs.empty()) return {};
  return rules.load(laneIDs, store, now);
}

}  // namespace WorkUnderstanding

namespace WorkUnderstandingPolicy {

std::string encoded(const WorkUnderstanding::Surface& surface) {
  return canonicalText(surface.toJSON());
}

std::string encoded(const WorkUnderstanding::Event& event) { return canonicalText(event.toJSON()); }

std::optional<WorkUnderstanding::Surface> canonical(const WorkUnderstanding::Surface& s) {
  using WorkUnderstanding::Surface;
  switch (s.kind) {
    case Surface::Kind::document: {
      std::optional<std::string> path = WorkDiscoveryPolicy::normalizedPath(s.path);
      if (!path) return std::nullopt;
      return Surface::document(std::move(*path));
    }
    case Surface::Kind::url: {
      if (s.app.empty()) return std::nullopt;
      std::optional<std::string> address = LaneAnchor::normalizedWorkURL(s.address);
      if (!address) return std::nullopt;
      return Surface::url(platform::lowercased(s.app), std::move(*address));
    }
    case Surface::Kind::title: {
      if (s.app.empty()) return std::nullopt;
      const std::string title = FlowTitle::clean(s.title);
      if (title.empty()) return std::nullopt;
      return Surface::windowTitle(platform::lowercased(s.app), platform::lowercased(title));
    }
  }
  return std::nullopt;
}

}  // namespace WorkUnderstandingPolicy

namespace WorkDiscoveryPolicy {

std::optional<std::string> normalizedPath(std::string_view raw) {
  const std::string path = platform::trimmed(raw, platform::TrimSet::whitespacesAndNewlines);
  if (path.empty() || path.front() != '/' || path == "/") return std::nullopt;
  const std::string lower = platform::lowercased(path);
  for (std::string_view mark : {"[secret]", "[cvv]", "[ssn]", "[card ", "[iban ", "[redacted]",
                                "[masked]", "<redacted>", "<masked>"}) {
    if (lower.find(mark) != std::string::npos) return std::nullopt;
  }
  return LaneAnchor::normalizedWorkDocumentPath(path);
}

}  // namespace WorkDiscoveryPolicy

}  // namespace flow
}  // namespace tavrel
