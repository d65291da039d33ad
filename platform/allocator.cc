#include "platform/allocator.h"

#include <malloc.h>

namespace tavrel::platform {

namespace {
// Blocks up to this size come from the heap, not from a mapping of their own.
constexpr int kMapThresholdBytes = 4 << 20;
// Free memory at the top of a heap is returned to the system once it exceeds this.
constexpr int kTrimThresholdBytes = 16 << 20;
}  // namespace

void retainFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
  mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
}

}  // namespace tavrel::platform
