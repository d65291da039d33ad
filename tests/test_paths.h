// Where the tests find the repository (fixtures, golden files) and the build tree (the built
// programs). The two paths are compiled into one small generated source, never into the
// command lines of the test files, so that a clone in another folder reuses the compiler
// cache for every test file.
//
//   std::string golden = std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/cli/usage.txt";
#pragma once

namespace tavrel::testpaths {

// The repository's root, as the build was configured; no trailing slash.
const char* sourceDir();
// The build tree's root; no trailing slash.
const char* binaryDir();

}  // namespace tavrel::testpaths

#define TAVREL_SOURCE_DIR (::tavrel::testpaths::sourceDir())
#define TAVREL_BINARY_DIR (::tavrel::testpaths::binaryDir())
