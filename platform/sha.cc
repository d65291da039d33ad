// libcrypto's SHA_* and SHA256_* functions carry OpenSSL 3's deprecation mark (it points
// callers to EVP), but remain part of its interface; see sha.h for why they are used here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/sha.h"

#include <openssl/sha.h>

namespace tavrel::platform {

SHA1Digest sha1(std::span<const uint8_t> bytes) {
  SHA_CTX context;
  SHA1_Init(&context);
  SHA1_Update(&context, bytes.data(), bytes.size());
  SHA1Digest digest;
  SHA1_Final(digest.data(), &context);
  return digest;
}

SHA256Digest sha256(std::span<const uint8_t> bytes) {
  SHA256_CTX context;
  SHA256_Init(&context);
  SHA256_Update(&context, bytes.data(), bytes.size());
  SHA256Digest digest;
  SHA256_Final(digest.data(), &context);
  return digest;
}

SHA256Digest sha256(std::string_view bytes) {
  return sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string lowerHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) { return lowerHex(sha256(bytes)); }

SHA256Hasher::SHA256Hasher() : state_(std::make_unique<SHA256_CTX>()) { SHA256_Init(state_.get()); }

SHA256Hasher::~SHA256Hasher() = default;

void SHA256Hasher::update(std::string_view bytes) {
  SHA256_Update(state_.get(), bytes.data(), bytes.size());
}

SHA256Digest SHA256Hasher::finalize() {
  SHA256Digest digest;
  SHA256_Final(digest.data(), state_.get());
  return digest;
}

}  // namespace tavrel::platform
