// tavrel-test-read-holder: the app's reader in a process of its own, holding one read
// transaction open, so that tests can see what a forget does while another program reads.
//
//   tavrel-test-read-holder <database>
//       Opens the database query-only (as the programs' readers do), begins a read, counts the
//       moments, prints "reading <count>", and keeps the read open until a line arrives on
//       standard input or standard input ends. Then it ends the read, closes the database,
//       prints "done" and exits 0.
//
// A failure prints "failed: <reason>" and exits 1; bad arguments exit 2.
#include <iostream>
#include <string>

#include "platform/platform_errors.h"
#include "store/tavrel_store.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavrel-test-read-holder <database>\n";
    return 2;
  }
  try {
    auto store = tavrel::store::TavrelStore::openReadOnly(argv[1]);
    store->dbQueue().read([](tavrel::platform::Database& db) {
      const int64_t count = db.fetchInt64("SELECT COUNT(*) FROM snapshots").value_or(-1);
      std::cout << "reading " << count << std::endl;
      std::string line;
      std::getline(std::cin, line);
      return count;
    });
    store->close();
    std::cout << "done" << std::endl;
    return 0;
  } catch (const tavrel::Error& e) {
    std::cout << "failed: " << e.description() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "failed: " << e.what() << std::endl;
  }
  return 1;
}
