// tavrel-test-capture-writer: a process that writes a capture run folder as the capture
// does, step by step from a script, so the import meets a live writer.
//
//   tavrel-test-capture-writer <run folder> <script file>
//
// Script lines (FILE is a name inside the run folder; the rest of the line is the text):
//   line FILE TEXT     appends TEXT and a line feed
//   part FILE TEXT     appends TEXT without a line feed (a line still being written)
//   truncate FILE N    cuts the file to N bytes
//   replace FILE       puts a copy of the file in its place (same bytes, a new inode)
//   pause              prints "paused" and waits for a line on standard input
// Prints "done" at the end. A failure prints "failed: <what>" and exits 1; bad arguments
// exit 2.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool fail(const std::string& what) {
  std::cout << "failed: " << what << std::endl;
  return false;
}

bool runStep(const std::string& folder, const std::string& step) {
  std::istringstream in(step);
  std::string verb, file;
  in >> verb;
  if (verb == "pause") {
    std::cout << "paused" << std::endl;
    std::string ignored;
    std::getline(std::cin, ignored);
    return true;
  }
  in >> file;
  const std::string path = folder + "/" + file;
  std::string text;
  std::getline(in >> std::ws, text);
  if (verb == "line" || verb == "part") {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text << (verb == "line" ? "\n" : "");
    return out.good() || fail(step);
  }
  if (verb == "truncate") {
    return ::truncate(path.c_str(), std::stoll(text)) == 0 || fail(step);
  }
  if (verb == "replace") {
    std::ifstream old(path, std::ios::binary);
    std::stringstream bytes;
    bytes << old.rdbuf();
    {
      std::ofstream copy(path + ".new", std::ios::binary | std::ios::trunc);
      copy << bytes.str();
    }
    return std::rename((path + ".new").c_str(), path.c_str()) == 0 || fail(step);
  }
  return fail("unknown step: " + step);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavrel-test-capture-writer <run folder> <script file>\n";
    return 2;
  }
  std::ifstream script(argv[2]);
  if (!script) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }
  ::mkdir(argv[1], 0700);
  std::string step;
  while (std::getline(script, step)) {
    if (step.empty()) continue;
    if (!runStep(argv[1], step)) return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}
