/*
 * Decides from the length, the first 32 bytes and page 2 of a file whether the engine can work
 * with it, and gathers what it learns in one DatabaseHeaderInfo. The checks run from cheap to
 * specific, and the first failure ends them, so fields filled by earlier checks stay set in a
 * refused result. Classify turns signature and version into a status and page size, which the
 * length check and the page-2 read then depend on. CheckSystemTableDef works on a copy of page 2
 * in memory, after the file is closed.
 */
#include "engine/storage/header_check.h"

#include <algorithm>

#include "automation/text.h"
#include "engine/storage/bytes.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/header_format.h"
#include "engine/storage/page_format.h"
#include "engine/storage/tdef_format.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage {

namespace {

// Fills FormatName, PageSize, Status and Message from signature and version.
void Classify(DatabaseHeaderInfo& h) {
  const uint8_t v = h.VersionCode;
  // The comparison ignores case, so "standard jet db" counts as well. The page size set here
  // matters to the caller only for a supported format: other results return before anything is
  // divided by it, which is why 0 is allowed for an unknown Jet version.
  if (rt::UpperEquals(h.Signature, header::kJetSignature)) {
    if (v == header::kJet3Version) {
      h.Status = kHeaderUnsupportedVersion;
      h.FormatName = u"Jet 3.x (Dedodu 97)";
      h.PageSize = page::kJet3PageSize;
      h.Message = u"Jet 3.x (2048-byte pages) is outside initial release scope.";
    } else if (v == header::kJet4Version) {
      h.Status = kHeaderSupported;
      h.FormatName = u"Jet 4.0 (Dedodu 2000-2003)";
      h.PageSize = page::kPageSize;
    } else {
      h.Status = kHeaderUnsupportedVersion;
      h.FormatName = u"Unknown Jet (" + Hex(v) + u")";
      h.PageSize = 0;
      h.Message = u"Unrecognized Jet format version code.";
    }
    return;
  }
  if (rt::UpperEquals(h.Signature, header::kAceSignature)) {
    h.PageSize = page::kPageSize;
    // Supported is assumed first and only the default branch takes it back, so a new version needs
    // just a case with its name. An unknown version keeps the page size: version 10 gives "Unknown
    // ACE (A)" with 4096.
    h.Status = kHeaderSupported;
    switch (v) {
      case 2: h.FormatName = u"ACE 12.0 (Dedodu 2007)"; return;
      case 3: h.FormatName = u"ACE 14.0 (Dedodu 2010)"; return;
      case 4: h.FormatName = u"ACE 15.0 (Dedodu 2013)"; return;
      case 5: h.FormatName = u"ACE 16.0 (Dedodu 2016)"; return;
      case 6: case 7: case 8: case 9: h.FormatName = u"ACE 16.0+ (Dedodu 2019/2021/365)"; return;
      default:
        h.Status = kHeaderUnsupportedVersion;
        h.FormatName = u"Unknown ACE (" + Hex(v) + u")";
        h.Message = u"Unrecognized ACE format version code.";
        return;
    }
  }
  h.Status = kHeaderInvalid;
  h.FormatName.clear();
  h.PageSize = 0;
  h.Message = u"Unrecognized engine signature: " + h.Signature;
}

// Page-2 checks; returns false with Status and Message set.
bool CheckSystemTableDef(DatabaseHeaderInfo& h, const Bytes& page2) {
  const int32_t size = static_cast<int32_t>(page2.size());
  if (page2[tdef::kPageType] != page::kTypeTableDef || page2[tdef::kTableType] != tdef::kSystemTable) {
    h.Status = kHeaderInvalid;
    // A first byte other than zero means that something is stored there, perhaps encrypted, while
    // a zeroed page gets the plainer message.
    h.Message = page2[0] != 0
                    ? u"Database is encrypted or password-protected, or Page 2 is not a valid MSysObjects TDEF page."
                    : u"Page 2 is not a valid system MSysObjects TDEF page.";
    return false;
  }
  // The count is read as signed: 0xFFFF becomes -1 and, like 0, passes below without any names
  // being read.
  h.SystemColumnCount = static_cast<int16_t>(Le16(page2.data() + tdef::kColumnCount));
  if (h.SystemColumnCount <= 0) return true;
  const int64_t realIndexes = static_cast<uint32_t>(Le32(page2.data() + tdef::kRealIndexCount));
  // The names follow the index counters and the fixed-size column blocks. The sum is 64-bit
  // because the index count comes unchecked from the file; a huge one must end in the bounds
  // check, not wrap round to a small offset.
  int64_t pos = tdef::kRealIndexCounters + tdef::kRealIndexCounterSize * realIndexes +
                static_cast<int64_t>(tdef::kColumnBlockSize) * h.SystemColumnCount;
  // Each name is a 2-byte length in bytes followed by its text, and both are checked against the
  // page before they are read. Names collected before a failure stay in the result.
  for (int i = 0; i < h.SystemColumnCount; ++i) {
    if (pos + 2 > size) {
      h.Status = kHeaderInvalid;
      h.Message = u"Out-of-bounds column name offset in Page 2 TDEF.";
      return false;
    }
    int32_t length = Le16(page2.data() + pos);
    pos += 2;
    if (pos + length > size) {
      h.Status = kHeaderInvalid;
      h.Message = u"Truncated UCS-2 column name in Page 2 TDEF.";
      return false;
    }
    h.SystemColumnNames.push_back(ReadUcs2Name(page2, pos, length));
    pos += length;
  }
  return true;
}

}  // namespace

DatabaseHeaderInfo ValidateDatabaseHeader(const std::u16string& path) {
  DatabaseHeaderInfo h;
  // Declared outside the try so that the handler can tell whether there is a file to close; 0
  // means none.
  int fileNo = 0;
  try {
    const std::string p = PathUtf8(path);
    const uint64_t length = sys::FileSize(p);
    if (length < static_cast<uint64_t>(header::kCheckedBytes)) {
      h.Status = kHeaderInvalid;
      h.Message = u"File truncated: size (" + Dec(static_cast<int64_t>(length)) +
                  u" bytes) is smaller than 32-byte header.";
      return h;
    }
    fileNo = sys::FreeFile();
    sys::OpenFile(fileNo, p, sys::OpenMode::Read);
    uint8_t head[header::kCheckedBytes] = {};
    sys::ReadAt(fileNo, 0, head, sizeof head);

    // Every normal return after the open goes through here. A failing close is swallowed so that
    // it cannot replace the verdict already reached, and the number is reset so that the file is
    // not closed twice.
    auto finish = [&]() -> DatabaseHeaderInfo& {
      if (fileNo > 0 && sys::IsOpen(fileNo)) {
        try {
          sys::CloseFile(fileNo);
        } catch (const sys::SysError&) {
        }
      }
      fileNo = 0;
      return h;
    };

    if (!std::equal(std::begin(header::kMagic), std::end(header::kMagic), head + header::kMagicOffset)) {
      h.Status = kHeaderInvalid;
      h.Message = u"Invalid Page 0 magic header bytes.";
      return finish();
    }
    // The text ends at the first zero byte or after 16 characters, whichever comes first.
    h.Signature = BytesToAnsiString(head, sizeof head, header::kSignatureOffset, header::kSignatureLength);
    h.VersionCode = head[header::kVersionOffset];
    h.VersionByte2 = head[header::kVersionByte2Offset];
    Classify(h);
    if (h.Status != kHeaderSupported) return finish();

    const uint64_t ps = static_cast<uint64_t>(h.PageSize);
    // Page 2 is the third page, so three whole pages are the least. With 4096-byte pages, 12289
    // bytes fail on the remainder, while 8192 divide evenly but fall short of 12288.
    if (length % ps != 0 || length < 3 * ps) {
      h.Status = kHeaderInvalid;
      h.Message = u"File size (" + Dec(static_cast<int64_t>(length)) + u") is not a valid multiple of PageSize (" +
                  Dec(h.PageSize) + u").";
      return finish();
    }
    const uint64_t pages = length / ps;
    h.TotalPages = pages > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(pages);

    Bytes page2(ps, 0);
    sys::ReadAt(fileNo, 2 * ps, page2.data(), page2.size());
    finish();
    if (!CheckSystemTableDef(h, page2)) return h;
    h.Status = kHeaderSupported;
    h.Message.clear();
    return h;
  } catch (const sys::SysError& e) {
    if (fileNo > 0 && sys::IsOpen(fileNo)) {
      try {
        sys::CloseFile(fileNo);
      } catch (const sys::SysError&) {
      }
    }
    rt::Error err = FileError(e, u"ValidateDatabaseHeader");
    h.Status = kHeaderInvalid;
    h.Message = u"I/O Error " + Dec(err.number) + u": " + err.description;
    return h;
  }
}

}  // namespace storage
