// SHA through the platform's libcrypto digests; BLAKE2b through libb2's incremental state,
// finalised on a copy so that the hasher can keep absorbing afterwards.
#include "engine-core/digest.h"

#include <stdexcept>

#include "platform/sha.h"

namespace tavrel::engine {
namespace {

std::span<const uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

template <size_t N>
Bytes bytesOf(const std::array<uint8_t, N>& digest) {
  return Bytes(digest.begin(), digest.end());
}

}  // namespace

BLAKE2b::BLAKE2b(int digestSize, std::span<const uint8_t> key) : digestSize_(digestSize) {
  if (digestSize < 1 || digestSize > BLAKE2B_OUTBYTES) {
    throw std::invalid_argument("digest_size must be between 1 and 64 bytes");
  }
  if (key.size() > BLAKE2B_KEYBYTES) {
    throw std::invalid_argument("maximum key length is 64 bytes");
  }
  int rc = key.empty()
               ? blake2b_init(&state_, static_cast<size_t>(digestSize))
               : blake2b_init_key(&state_, static_cast<size_t>(digestSize), key.data(), key.size());
  if (rc != 0) throw std::invalid_argument("blake2b initialisation refused its parameters");
}

BLAKE2b::BLAKE2b(int digestSize, std::string_view key) : BLAKE2b(digestSize, asBytes(key)) {}

void BLAKE2b::update(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) blake2b_update(&state_, bytes.data(), bytes.size());
}

void BLAKE2b::update(std::string_view bytes) { update(asBytes(bytes)); }

Bytes BLAKE2b::finalize() const {
  blake2b_state copy = state_;
  Bytes out(static_cast<size_t>(digestSize_));
  blake2b_final(&copy, out.data(), out.size());
  return out;
}

namespace Hashlib {

Bytes sha1(std::span<const uint8_t> bytes) { return bytesOf(platform::sha1(bytes)); }
Bytes sha1(std::string_view bytes) { return sha1(asBytes(bytes)); }
Bytes sha256(std::span<const uint8_t> bytes) { return bytesOf(platform::sha256(bytes)); }
Bytes sha256(std::string_view bytes) { return sha256(asBytes(bytes)); }

Bytes blake2b(std::span<const uint8_t> bytes, int digestSize, std::span<const uint8_t> key) {
  BLAKE2b h(digestSize, key);
  h.update(bytes);
  return h.finalize();
}

Bytes blake2b(std::string_view bytes, int digestSize, std::string_view key) {
  return blake2b(asBytes(bytes), digestSize, asBytes(key));
}

std::string hex(std::span<const uint8_t> bytes) { return platform::lowerHex(bytes); }

std::string sha1Hex(std::string_view text) { return hex(sha1(text)); }
std::string sha256Hex(std::string_view text) { return hex(sha256(text)); }
std::string blake2bHex(std::string_view text, int digestSize, std::string_view key) {
  return hex(blake2b(text, digestSize, key));
}

}  // namespace Hashlib
}  // namespace tavrel::engine
