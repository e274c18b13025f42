// Process-wide settings of the C library's allocator.
#pragma once

namespace sys {

// Keeps memory that large results free in the process for the next
// statement instead of handing it back to the system at once: a statement
// that builds tens of thousands of rows would otherwise fault every page of
// its heap in again after the previous one released it. Up to 64 MiB of
// freed memory stay, and the heap grows in steps of 16 MiB (address space
// only; pages become resident when they are used). Blocks up to 32 MiB come
// from the heap too, so that one large block made and freed again and again
// (the 16 MiB work area of each password check) is not mapped and faulted
// in anew each time. Call once, at start.
void KeepFreedMemoryForReuse();

}  // namespace sys
