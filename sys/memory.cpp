/*
 * Sets three glibc malloc limits; fixing them also stops glibc from adjusting its mmap threshold
 * by itself.
 */
#include "sys/memory.h"

#include <malloc.h>

namespace sys {

void KeepFreedMemoryForReuse() {
  constexpr int kKeptFreeBytes = 64 << 20;
  constexpr int kGrowthStepBytes = 16 << 20;
  constexpr int kLargestHeapBlockBytes = 32 << 20;
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
  ::mallopt(M_MMAP_THRESHOLD, kLargestHeapBlockBytes);
  ::mallopt(M_TOP_PAD, kGrowthStepBytes);
}

}  // namespace sys
