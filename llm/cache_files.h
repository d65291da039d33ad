// Reading the model layer's small files (the catalogue copy, the served flags, prompts).
//
// These files live in folders others can write to, so reading one must never block or fill
// memory: a FIFO would hang an ordinary read until a writer came, and a device could be
// endless. Only regular files are read.
#pragma once

#include <cstddef>
#include <string>

namespace tavrel::llm {

// The whole file at `path`. Throws `platform::FileError` (with the system's reason) when it
// cannot be opened or read, and with "not a regular file" for a FIFO, a device, a socket or
// a folder, and "file too large" beyond `maxBytes`. A symbolic link is followed.
std::string readRegularFile(const std::string& path, size_t maxBytes = 64u << 20);

}  // namespace tavrel::llm
