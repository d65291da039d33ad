#include "platform/uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace tavrel::platform {

namespace {

void fillRandom(uint8_t* bytes, size_t count) {
  size_t filled = 0;
  while (filled < count) {
    ssize_t n = getrandom(bytes + filled, count - filled, 0);
    if (n > 0) {
      filled += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (filled == count) return;
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("no source of random bytes");
  while (filled < count) {
    ssize_t n = ::read(fd, bytes + filled, count - filled);
    if (n > 0) {
      filled += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ::close(fd);
      throw std::runtime_error("no source of random bytes");
    }
  }
  ::close(fd);
}

}  // namespace

std::string makeUUID() {
  uint8_t b[16];
  fillRandom(b, sizeof b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

bool isCanonicalUUID(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> normalizedUUID(std::string_view text, UUIDCase output) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      continue;
    } else if (c >= 'a' && c <= 'f') {
      if (output == UUIDCase::upper) c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'F') {
      if (output == UUIDCase::lower) c = static_cast<char>(c - 'A' + 'a');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool isUUIDInCase(std::string_view text, UUIDCase required) {
  std::optional<std::string> n = normalizedUUID(text, required);
  return n && *n == text;
}

}  // namespace tavrel::platform
