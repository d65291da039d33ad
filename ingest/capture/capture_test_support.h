// Helpers of the capture import's tests: run files written as the capture writes them.
#pragma once

#include <fstream>
#include <string>

namespace tavrel::ingest::testing {

// Writes (replaces) a file with exactly these bytes.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Appends these bytes to a file.
inline void appendFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

}  // namespace tavrel::ingest::testing
