// Fuzz target for the index page reader: any 4096 bytes are parsed without a
// crash and without a read outside the page; sorted entries that fit are laid
// out again and read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "automation/error.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  idx::Bytes page(idx::page::kPageSize);
  std::memcpy(page.data(), data, std::min(size, page.size()));
  idx::EntryList entries;
  try {
    entries = idx::ParseIndexPageEntries(page);
  } catch (const rt::Error&) {
    return 0;  // a prefix that cannot be restored is reported, not read past
  }
  if (idx::CountIndexPageEntries(page) != entries.size()) __builtin_trap();
  idx::Bytes buffer;
  int32_t lastEnd = 0;
  if (idx::CopyOf(idx::RestoreIndexPageEntries(page, buffer, lastEnd)) != entries) __builtin_trap();

  const int32_t n = static_cast<int32_t>(entries.size());
  // The writer's shared prefix is that of the first and last entry, which
  // bounds every entry between them only when the run is sorted.
  if (n > 0 && std::is_sorted(entries.begin(), entries.end()) &&
      idx::RawRunSize(entries, 0, n - 1) <= idx::page::kEntryAreaSize) {
    idx::Bytes again(idx::page::kPageSize);
    idx::WriteIndexPageEntries(again, entries, 0, n - 1);
    if (idx::ParseIndexPageEntries(again) != entries) __builtin_trap();
  }
  return 0;
}
