// tavrel-test-raw-append-writer: a process that appends raw batches to an engine store
// until it is killed, so that tests can see a crash in the middle of an append.
//
//   tavrel-test-raw-append-writer <store file> <first batch> <rows per batch>
//       Opens a single-file engine store and appends batches first, first+1, ... of
//       <rows per batch> blocks each (block ids "b<batch>-<row>"), each through the raw
//       append's begin, run and finish. Prints "committed <batch>" after each batch whose
//       report says committed. Runs until killed or until a line arrives on standard input.
//
// A failure prints "failed: <description>" and exits 1; bad arguments exit 2.
#include <poll.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "engine-core/engine_clock.h"
#include "engine-store/engine_store.h"
#include "platform/uuid.h"

namespace {

using namespace tavrel::engine;

bool inputArrived() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tavrel-test-raw-append-writer <store file> <first batch> <rows>\n";
    return 2;
  }
  try {
    const std::string path = argv[1];
    int64_t batch = std::stoll(argv[2]);
    const int rows = std::stoi(argv[3]);
    auto clock = std::make_shared<SystemClock>();
    EngineStore store(EngineStoreLayout::singleFile(path), clock, "", {});
    const std::string text(200, 'x');
    while (!inputArrived()) {
      StoreRawAppendRequest request{tavrel::platform::makeUUID(), {}, std::nullopt};
      for (int r = 0; r < rows; ++r) {
        std::string id = "b" + std::to_string(batch) + "-" + std::to_string(r);
        request.rows.push_back(
            {MaskedText::trusted(id), "line", MaskedText::trusted(text + id), StoreValue()});
      }
      auto work = store.beginRawAppend(request);
      StoreRawAppendReport report = store.finishRawAppend(work, work->runAndClose());
      if (report.committed) std::cout << "committed " << batch << std::endl;
      ++batch;
    }
    store.close();
    return 0;
  } catch (const tavrel::Error& e) {
    std::cout << "failed: " << e.description() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cout << "failed: " << e.what() << std::endl;
    return 1;
  }
}
