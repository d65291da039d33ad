// SHA-256 for the model layer (mock decisions, cassette keys), through OpenSSL's libcrypto.
#pragma once

#include <string>
#include <string_view>

namespace tavrel::llm {

// The 32-byte digest of the bytes.
std::string sha256(std::string_view bytes);
// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace tavrel::llm
