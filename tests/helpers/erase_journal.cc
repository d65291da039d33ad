// tavrel-test-erase-journal: runs one erase journal's steps on an engine folder, so that
// tests can kill it at a chosen point and resume.
//
//   tavrel-test-erase-journal memory <engine folder> <kill point> <chunk size>
//       Finishes a pending memory erase, or, when the journal is empty, prepares and
//       publishes one: the rows 1 and 2 of
//       "spans" in memory.db and the snapshot "s2" and block "b1" of every run folder; then
//       recovery, the SQL deletion, replayFiles with <chunk size>, complete.
//   tavrel-test-erase-journal run <engine folder> <kill point>
//       Finishes a published run plan, or prepares and persists one (the same run-file
//       selection); then replay and finish.
//
// <kill point> is "-" (none), an observer point ("afterTempSync", "afterChunk(2)", ...) or
// a step boundary ("after:publish", "after:recovery", "after:sql", "after:replay"): there
// the process kills itself with SIGKILL. "<point>#<n>" kills at the n-th time the point is
// reached (the memory erase publishes twice: its pending envelope and its receipt). At the end it
// prints "state empty", "state pending <id>" or "state completed <id>". A failure prints "failed:
// <description>" and exits 1; bad arguments exit 2.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "engine-store/erase_schema.h"
#include "ingest/erase/memory_erase_journal.h"
#include "ingest/erase/run_erase_journal.h"
#include "platform/database.h"

namespace {

using namespace tavrel;
using namespace tavrel::ingest;
using engine::MemoryEraseSQLSelection;

const std::string kAccount = "0123456789abcdef";
std::string killPoint;
int killOccurrence = 1;
int seen = 0;

void maybeDie(const std::string& point) {
  if (point == killPoint && ++seen == killOccurrence) ::kill(::getpid(), SIGKILL);
}

RunEraseObserver observer() {
  return [](const RunEraseCheckpoint& c) { maybeDie(c.name()); };
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<RunEraseInput> inputs(const std::string& root) {
  std::vector<RunEraseInput> out;
  for (const std::string& run : namesIn(root + "/runs")) {
    RunFileErasure e;
    e.snapshots = {"s2"};
    e.blocks = {"b1"};
    out.push_back({run, e});
  }
  return out;
}

std::vector<engine::MemoryEraseDatabaseObservation> observe(const std::string& root) {
  using Kind = engine::MemoryEraseSchemaStamp::Kind;
  std::vector<engine::MemoryEraseDatabaseObservation> out = {
      {MemoryEraseSQLSelection::Database::primaryDatabase(),
       engine::MemoryEraseSchema::inspectExisting(root + "/memory.db", Kind::memory)}};
  for (const std::string& n : namesIn(root + "/raw")) {
    if (n.size() == 14 && n.rfind("raw-", 0) == 0 && n.substr(11) == ".db") {
      out.push_back({MemoryEraseSQLSelection::Database::fromMonth(n.substr(4, 7)),
                     engine::MemoryEraseSchema::inspectExisting(root + "/raw/" + n, Kind::raw)});
    }
  }
  return out;
}

void runMemory(const std::string& root, int64_t chunk) {
  MemoryEraseJournal journal(root, kAccount, observer());
  MemoryEraseJournalState state = journal.state();
  std::string id = state.operationID;
  if (state.kind == MemoryEraseJournalState::Kind::completed) {
    std::cout << "state completed " << id << std::endl;
    return;
  }
  if (state.kind == MemoryEraseJournalState::Kind::empty) {
    MemoryEraseSQLSelection sql;
    sql.rows.push_back(
        {MemoryEraseSQLSelection::Database::primaryDatabase(),
         MemoryEraseSQLSelection::Table::spans,
         {MemoryEraseSQLSelection::Key::rowid(1), MemoryEraseSQLSelection::Key::rowid(2)}});
    auto prepared = journal.prepare(sql, observe(root), inputs(root));
    if (!prepared) return;
    journal.publish(*prepared);
    id = prepared->operationID();
    maybeDie("after:publish");
  }
  MemoryEraseRecoveryPlan plan = journal.recovery(id);
  maybeDie("after:recovery");
  {
    platform::Database db(root + "/memory.db", platform::DatabaseConfiguration{});
    db.execute("DELETE FROM spans WHERE rowid IN (1, 2)");
  }
  maybeDie("after:sql");
  journal.replayFiles(id, chunk);
  maybeDie("after:replay");
  journal.complete({plan.operationID, plan.planDigest, plan.databaseDigest});
  state = journal.state();
  std::cout << "state "
            << (state.kind == MemoryEraseJournalState::Kind::completed ? "completed " : "pending ")
            << state.operationID << std::endl;
}

void runRun(const std::string& root) {
  RunEraseJournal journal(root, kAccount, observer());
  std::optional<RunErasePlan> plan = journal.pending();
  if (!plan) {
    plan = journal.prepare(inputs(root));
    if (!plan) {
      std::cout << "state empty" << std::endl;
      return;
    }
    journal.persist(*plan);
    maybeDie("after:publish");
  }
  journal.replay();
  maybeDie("after:replay");
  journal.finish(plan->operationID);
  std::cout << (journal.pending() ? "state pending " + plan->operationID
                                  : std::string("state empty"))
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3 || (args[0] == "memory" && args.size() != 4) ||
      (args[0] == "run" && args.size() != 3) || (args[0] != "memory" && args[0] != "run")) {
    std::cerr << "usage: tavrel-test-erase-journal memory|run <engine folder> <kill point> [<chunk "
                 "size>]\n";
    return 2;
  }
  killPoint = args[2];
  if (size_t hash = killPoint.find('#'); hash != std::string::npos) {
    killOccurrence = std::stoi(killPoint.substr(hash + 1));
    killPoint.resize(hash);
  }
  try {
    if (args[0] == "memory") {
      runMemory(args[1], std::stoll(args[3]));
    } else {
      runRun(args[1]);
    }
  } catch (const tavrel::Error& e) {
    std::cout << "failed: " << e.description() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cout << "failed: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
