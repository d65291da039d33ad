// tavrel-test-lease-holder: a second process that takes a database's write lease, so that
// tests can see the lease exclude real processes.
//
//   tavrel-test-lease-holder hold <database> [--timeout SECONDS]
//       Takes the lease and prints "held". Keeps it until a line arrives on standard input
//       or standard input ends, then releases it, prints "released" and exits 0.
//
//   tavrel-test-lease-holder write <database> [--timeout SECONDS]
//       Until a line arrives on standard input or it ends: under the lease, reads the one row
//       of table `lease_holder_counter` of the SQLite database, pauses a millisecond, and
//       writes it back increased by one, then pauses a millisecond outside the lease. Prints
//       "writing" after the first write and "wrote <count>" at the end, then exits 0.
//
//   tavrel-test-lease-holder write-reused <database> [--timeout SECONDS]
//       The same through a lease that keeps its permits' descriptor between writes.
//
// When the lease refuses, prints "failed: <reason>" and exits 1. Bad arguments or a database
// error exit 2. SECONDS defaults to 10.
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "store/ownership/ownership_errors.h"
#include "store/ownership/write_lease.h"

namespace {

using tavrel::store::DatabaseWriteLease;
using tavrel::store::StoreOwnershipError;

void say(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

// True once standard input has a line or has ended (polls without blocking when `wait` is
// false).
bool stopRequested(bool wait) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  int rc = ::poll(&p, 1, wait ? -1 : 0);
  return rc > 0;
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(text);
  }
}

int64_t readCounter(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT value FROM lease_holder_counter", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
  int64_t value = 0;
  if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return value;
}

int hold(const std::string& path, double timeout) {
  auto lease = DatabaseWriteLease::make(path);
  auto permit = lease->acquire(timeout, true);
  say("held");
  stopRequested(true);
  permit->release();
  say("released");
  return 0;
}

int writeLoop(const std::string& path, double timeout, tavrel::store::PermitDescriptors kept) {
  auto lease = DatabaseWriteLease::make(path, nullptr, kept);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
  if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
  sqlite3_busy_timeout(db.get(), 5000);
  lease->withLock(timeout, true, [&] {
    exec(db.get(),
         "CREATE TABLE IF NOT EXISTS lease_holder_counter (value INTEGER NOT NULL);"
         "INSERT INTO lease_holder_counter SELECT 0 "
         "WHERE NOT EXISTS (SELECT 1 FROM lease_holder_counter)");
  });

  int64_t count = 0;
  do {
    // A read and a later write in separate transactions: only the lease keeps another
    // writer from slipping in between.
    lease->withLock(timeout, true, [&] {
      int64_t value = readCounter(db.get());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::string sql = "UPDATE lease_holder_counter SET value = " + std::to_string(value + 1);
      exec(db.get(), sql.c_str());
    });
    if (++count == 1) say("writing");
    // A writer that came back at once would leave a polling one no moment to get in.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (!stopRequested(false));
  say("wrote " + std::to_string(count));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    std::cerr << "usage: tavrel-test-lease-holder hold|write|write-reused <database> [--timeout "
                 "SECONDS]\n";
    return 2;
  }
  std::string mode = argv[1];
  std::string path = argv[2];
  double timeout = 10;
  if (argc == 5) {
    if (std::string(argv[3]) != "--timeout") {
      std::cerr << "unknown option " << argv[3] << "\n";
      return 2;
    }
    char* end = nullptr;
    timeout = std::strtod(argv[4], &end);
    if (end == argv[4] || *end != '\0') {
      std::cerr << "bad time-out " << argv[4] << "\n";
      return 2;
    }
  }
  try {
    if (mode == "hold") return hold(path, timeout);
    if (mode == "write") return writeLoop(path, timeout, tavrel::store::PermitDescriptors::fresh);
    if (mode == "write-reused") {
      return writeLoop(path, timeout, tavrel::store::PermitDescriptors::reused);
    }
    std::cerr << "unknown mode " << mode << "\n";
    return 2;
  } catch (const StoreOwnershipError& e) {
    say("failed: " + e.reason());
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 2;
  }
}
