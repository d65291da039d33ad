// SHA-1 and SHA-256 (FIPS 180-4), computed by OpenSSL's libcrypto, and the lowercase
// hexadecimal form of a digest.
//
// These call libcrypto's own SHA functions rather than its EVP interface: EVP reaches every
// digest through its provider tables, which bring the whole default provider (ciphers, key
// formats, encoders) into each program that hashes, and load it on the first call. The
// functions here need nothing but the digest code itself, cannot fail, and keep no state
// between calls; any thread may hash at any time.
//
//   platform::sha256Hex("abc");   // "ba7816bf...15ad"
//   SHA256Hasher h;  h.update(a);  h.update(b);  h.finalize();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct SHA256state_st;

namespace tavrel::platform {

using SHA1Digest = std::array<uint8_t, 20>;
using SHA256Digest = std::array<uint8_t, 32>;

// The digests of `bytes`.
SHA1Digest sha1(std::span<const uint8_t> bytes);
SHA256Digest sha256(std::span<const uint8_t> bytes);
SHA256Digest sha256(std::string_view bytes);

// Two lowercase hexadecimal digits per byte.
std::string lowerHex(std::span<const uint8_t> bytes);
// The SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// SHA-256 of a message given in pieces. Not copyable; finalize() ends its use.
class SHA256Hasher {
 public:
  SHA256Hasher();
  ~SHA256Hasher();
  SHA256Hasher(const SHA256Hasher&) = delete;
  SHA256Hasher& operator=(const SHA256Hasher&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given to update().
  SHA256Digest finalize();

 private:
  std::unique_ptr<SHA256state_st> state_;
};

}  // namespace tavrel::platform
