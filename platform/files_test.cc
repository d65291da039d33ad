#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace tavrel::platform {
namespace {

TEST(FilesTest, FileURIEscapesEverythingButUnreservedPathBytes) {
  struct Case {
    const char* path;
    const char* uri;
  };
  const Case cases[] = {
      {"/tmp/a-b_c.d~/x.sqlite", "file:/tmp/a-b_c.d~/x.sqlite"},
      {"/a b/c?d#e%f", "file:/a%20b/c%3Fd%23e%25f"},
      {"rel/caf\xc3\xa9", "file:rel/caf%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(fileURI(c.path), c.uri);
}

// A write larger than a pipe holds arrives whole; a peer that has gone is an error, not a
// signal.
TEST(FilesTest, WritesAndSendsEverything) {
  const std::string bytes(1 << 20, 'x');
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::string read;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0) read.append(buffer, n);
  });
  EXPECT_EQ(writeAll(pipe[1], bytes), 0);
  ::close(pipe[1]);
  reader.join();
  ::close(pipe[0]);
  EXPECT_EQ(read, bytes);

  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  EXPECT_EQ(sendAll(pair[0], "gone"), EPIPE);
  ::close(pair[0]);
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0);
}

}  // namespace
}  // namespace tavrel::platform
