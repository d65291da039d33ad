// The envelope text of task and workspace observations against CPython 3.12.7's
// json.dumps(envelope, sort_keys=True, separators=(",", ":"), ensure_ascii=False), kept in
// tests/fixtures/automations/python-observation-envelopes.golden
// (scripts/refresh-python-oracle-observations regenerates it; the format is described there).
//
// Every generated envelope is built member by member from the oracle's input and its record
// text compared byte for byte; the ones that are valid observations are also stored through
// the guarded insert into a real store file and their stored `props_json` compared.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/json.h"
#include "store/automations/task_observations.h"
#include "store/automations/workspace_observations.h"
#include "store/memory/memory_test_support.h"
#include "tests/test_paths.h"

namespace tavrel::store {
namespace {

using memtest::FileStore;

struct GoldenCase {
  std::string kind;      // "task" or "workspace"
  json::Object input;    // the envelope's members
  std::string expected;  // CPython's text
};

std::vector<GoldenCase> golden() {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) +
                   "/tests/fixtures/automations/python-observation-envelopes.golden");
  EXPECT_TRUE(in) << "golden file";
  std::vector<GoldenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t');
    size_t b = line.find('\t', a + 1);
    cases.push_back({line.substr(0, a), json::parse(line.substr(a + 1, b - a - 1)).asObject(),
                     line.substr(b + 1)});
  }
  return cases;
}

const json::Value& at(const json::Object& o, std::string_view key) {
  for (const auto& [k, v] : o) {
    if (k == key) return v;
  }
  ADD_FAILURE() << "no member " << key;
  static const json::Value null;
  return null;
}

template <class E>
E word(const json::Object& o, std::string_view key) {
  std::optional<E> e = enumFromText<E>(at(o, key).asString());
  EXPECT_TRUE(e) << key;
  return e.value_or(E{});
}

TaskObservationEnvelope taskEnvelope(const json::Object& top) {
  const json::Object& w = at(top, "wire").asObject();
  auto s = [&](std::string_view key) { return at(w, key).asString(); };
  auto i = [&](std::string_view key) { return at(w, key).asInteger(); };
  TaskObservation o{i("schema_version"),
                    s("event_id"),
                    s("task_id"),
                    s("session_id"),
                    s("source_revision"),
                    s("component_version"),
                    word<TaskFamily>(w, "task_family"),
                    word<TaskStage>(w, "stage"),
                    word<TaskOutcome>(w, "outcome_code"),
                    s("quality"),
                    s("unknown_reason"),
                    word<TaskLatency>(w, "latency_bucket"),
                    s("sampling_policy"),
                    i("sampling_basis_points")};
  return {at(top, "schema").asInteger(), at(top, "local_owner_scope").asString(), o};
}

WorkspaceObservationEnvelope workspaceEnvelope(const json::Object& top) {
  const json::Object& w = at(top, "wire").asObject();
  auto s = [&](std::string_view key) { return at(w, key).asString(); };
  auto i = [&](std::string_view key) { return at(w, key).asInteger(); };
  WorkspaceObservation o{i("schema_version"),
                         s("event_id"),
                         s("session_id"),
                         s("operation_id"),
                         word<WorkspaceEnvironment>(w, "environment"),
                         i("build"),
                         s("source_revision"),
                         word<WorkspaceSurface>(w, "surface"),
                         word<WorkspaceFeature>(w, "feature"),
                         word<WorkspaceAction>(w, "action"),
                         word<WorkspacePhase>(w, "phase"),
                         i("duration_ms"),
                         i("value"),
                         word<WorkspaceKind>(w, "kind")};
  return {at(top, "local_owner_scope").asString(), o};
}

TEST(ObservationEnvelopes, TextIsCPythonsSortedCompactDumpAlsoAsStored) {
  FileStore store;
  auto stored = [&](int64_t id) {
    return store->dbQueue().read([&](platform::Database& db) {
      return db.fetchOne("SELECT props_json FROM app_events WHERE id = ?", {id})
          ->getString("props_json");
    });
  };
  auto never = [] { return false; };
  int insertedTask = 0, insertedWorkspace = 0;
  const std::vector<GoldenCase> cases = golden();
  ASSERT_FALSE(cases.empty());
  for (size_t n = 0; n < cases.size(); ++n) {
    const GoldenCase& c = cases[n];
    const int64_t at = 1000 + static_cast<int64_t>(n);
    if (c.kind == "task") {
      const AppEventRecord r = taskEnvelope(c.input).record(at);
      EXPECT_EQ(r.propsJSON, c.expected) << "task case " << n;
      if (decodeTaskObservation(r)) {
        EXPECT_EQ(stored(insertTaskObservation(*store, r, never)), c.expected) << "case " << n;
        ++insertedTask;
      }
    } else {
      ASSERT_EQ(c.kind, "workspace");
      const AppEventRecord r = workspaceEnvelope(c.input).record(at);
      EXPECT_EQ(r.propsJSON, c.expected) << "workspace case " << n;
      if (decodeWorkspaceObservation(r)) {
        EXPECT_EQ(stored(insertWorkspaceObservation(*store, r, never)), c.expected) << "case " << n;
        ++insertedWorkspace;
      }
    }
  }
  // The golden file's plain observations are valid ones: the stored text was compared.
  EXPECT_GT(insertedTask, 0);
  EXPECT_GT(insertedWorkspace, 0);
}

}  // namespace
}  // namespace tavrel::store
