// How the process's allocator returns memory to the system.
#pragma once

namespace tavrel::platform {

// For long-running servers whose threads build and free replies of tens or hundreds of
// kilobytes for every request: the allocator keeps up to a few megabytes it has freed for
// the next request instead of handing the pages back at once and faulting them in again
// (which costs more than the request's own work). Call once, before starting threads.
void retainFreedMemoryForReuse();

}  // namespace tavrel::platform
