#include "platform/sha.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::platform {
namespace {

TEST(SHA, KnownDigests) {
  const std::string abc = "abc";
  EXPECT_EQ(lowerHex(sha1(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(abc.data()),
                                                   abc.size()))),
            "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Two blocks: the padding does not fit after 56 bytes.
  EXPECT_EQ(sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// A message given in pieces that straddle the 64-byte blocks hashes as the whole.
TEST(SHA, HasherInPiecesEqualsOneShot) {
  std::string message;
  for (int i = 0; i < 300; ++i) message.push_back(static_cast<char>('a' + i * 7 % 26));
  for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{300}}) {
    SHA256Hasher hasher;
    for (size_t at = 0; at < message.size(); at += piece) {
      hasher.update(std::string_view(message).substr(at, piece));
    }
    EXPECT_EQ(lowerHex(hasher.finalize()), sha256Hex(message)) << "pieces of " << piece;
  }
  SHA256Hasher empty;
  EXPECT_EQ(lowerHex(empty.finalize()), sha256Hex(""));
}

}  // namespace
}  // namespace tavrel::platform
