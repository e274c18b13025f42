// Fuzz target for the row decoder, the slot helpers and the long-value
// readers: whatever the bytes, they must neither crash nor read outside a
// row or a page. Errors of the system's own type are allowed outcomes.
//
// Input: 1 byte column count, 6 bytes per column (type, flags, fixed offset,
// variable index, length), then the rest. The rest is used as a row, as three
// pages of a scratch file, and as a long-value reference.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "automation/error.h"
#include "engine/rows/data_page.h"
#include "engine/rows/long_values.h"
#include "engine/rows/row_decoder.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/page_cache.h"
#include "sys/file.h"

namespace {

storage::TableDescriptor TableFrom(const uint8_t*& data, size_t& size) {
  storage::TableDescriptor t;
  if (size == 0) return t;
  int count = data[0] % 12;
  ++data, --size;
  for (int i = 0; i < count && size >= 6; ++i, data += 6, size -= 6) {
    storage::ColumnDescriptor c;
    c.Name = u"c";
    c.Type = data[0] % 24;
    c.IsFixed = data[1] & 1;
    c.IsCompressedUnicode = data[1] & 2;
    c.ColumnNumber = static_cast<int16_t>((data[1] & 4) ? i : data[1] >> 3);
    c.FixedOffset = data[2];
    c.VarIndex = static_cast<int16_t>(data[3] % 8) - 1;
    c.Length = static_cast<int16_t>(data[4] | ((data[5] & 0x3) << 8));
    c.Precision = data[5] >> 4;
    c.Scale = data[5] >> 3;
    if (!c.IsFixed) ++t.VarColumnCount;
    t.Columns.push_back(c);
  }
  t.ColumnCount = static_cast<int16_t>(t.Columns.size());
  t.TdefPage = 2;
  return t;
}

// The engine of a scratch file the input's pages are written to, made once.
storage::FileEngine& ScratchFile() {
  static storage::FileEngine* engine = nullptr;
  if (!engine) {
    char path[] = "/tmp/qd_rows_fuzz_XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    engine = new storage::FileEngine();
    engine->fileNumber = static_cast<int16_t>(sys::FreeFile());
    sys::OpenFile(engine->fileNumber, path, sys::OpenMode::ReadWrite);
    unlink(path);
  }
  return *engine;
}

// An engine of no file, for the input decoded as a row in memory.
storage::FileEngine& NoFile() {
  static storage::FileEngine* engine = new storage::FileEngine();
  return *engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const storage::TableDescriptor table = TableFrom(data, size);
  const storage::Bytes rest(data, data + size);

  try {
    rows::RowDecoder::CrackJet4Row(NoFile(), 0, rest, table);
  } catch (const rt::Error&) {
  }

  // Three pages from the input (page 0 stays empty), read through the cache.
  storage::FileEngine& scratch = ScratchFile();
  const int16_t no = scratch.fileNumber;
  std::vector<uint8_t> file(4 * 4096, 0);
  for (size_t i = 0; i < rest.size() && i < 3 * 4096; ++i) file[4096 + i] = rest[i];
  for (int p = 1; p < 4; ++p) file[p * 4096] = 1;  // data pages, so the slot readers go on
  sys::Truncate(no, 0);
  sys::WriteAt(no, 0, file.data(), file.size());
  storage::InvalidatePageCache(scratch);

  try {
    for (int p = 1; p < 4; ++p) {
      storage::Bytes page(file.begin() + p * 4096, file.begin() + (p + 1) * 4096);
      const int32_t n = rows::SlotCount(page);
      rows::GetLowestRowStart(page, n);
      for (int32_t s = 0; s < n && s < 300; ++s) {
        int32_t start = rows::SlotWord(page, s) & 0x1FFF;
        int32_t end = rows::GetRowEnd(page, n, s, start);
        rows::TrimRowLength(page, start, end - start, table);
        storage::Bytes row = rows::ReadRowSlot(scratch, 4, p, s);
        if (!row.empty()) rows::RowDecoder::CrackJet4Row(scratch, 4, row, table);
      }
      rows::KeptRows kept = rows::CollectPageRows(page, table, 0, -1, nullptr);
      if (rows::KeptRowsFit(page, kept)) rows::PlaceKeptRows(page, kept);
    }
    // The first 12+ bytes as a long-value reference; lengths kept small.
    storage::Bytes ref(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 80));
    if (ref.size() >= 3) ref[2] = 0;
    rows::ReadLongValue(scratch, 4, ref);
    rows::ReadOleValue(scratch, 4, ref);
    rows::ReadLongValueChain(scratch, 4, ref, ref.size() >= 2 ? ref[0] | (ref[1] << 8) : 0);
  } catch (const rt::Error&) {
  }
  return 0;
}
