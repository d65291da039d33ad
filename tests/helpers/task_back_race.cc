// tavrel-test-task-back-race: one of several processes writing back the same finished task
// at once, so that tests can see the write-back happen once across real processes.
//
//   tavrel-test-task-back-race <database> <task id>
//
// Opens the database, prints "ready", waits for a line on standard input (the start signal),
// writes back the task with three undone items and prints "written 1" when this process did
// the write-back, "written 0" when another had. Any failure prints "failed: <description>"
// and exits 1; bad arguments exit 2.
#include <iostream>
#include <string>

#include "platform/platform_errors.h"
#include "store/automations/task_context.h"
#include "store/tavrel_store.h"

namespace {

void say(const std::string& line) {
  std::cout << line << '\n';
  std::cout.flush();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrel::store;
  if (argc != 3) {
    std::cerr << "usage: tavrel-test-task-back-race <database> <task id>\n";
    return 2;
  }
  try {
    std::unique_ptr<TavrelStore> store = TavrelStore::open(argv[1]);
    say("ready");
    std::string line;
    std::getline(std::cin, line);
    bool written = writeTaskBack(*store, std::stoll(argv[2]),
                                 {"Send the deck", "Book the room", "Draft the memo"}, 1000);
    say(std::string("written ") + (written ? "1" : "0"));
    return 0;
  } catch (const tavrel::Error& e) {
    say("failed: " + e.description());
  } catch (const std::exception& e) {
    say(std::string("failed: ") + e.what());
  }
  return 1;
}
