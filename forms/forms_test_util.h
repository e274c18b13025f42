// Fixtures of the layout storage tests, made by this program's own writers
// from the byte layouts of the Blob, TypeInfo and DirData streams, and a
// database made by this program with a storage table holding them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "automation/text.h"
#include "forms/blob_format.h"
#include "vba/project_test_util.h"
#include "vba/session.h"

namespace forms::testing {

inline std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

inline void PutU16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(Bytes& b, uint32_t v) {
  PutU16(b, v);
  PutU16(b, v >> 16);
}

// A layout Blob written item by item: 8 header bytes and the root's type
// code, then records and tags in the order the calls give them.
class BlobBuilder {
 public:
  explicit BlobBuilder(uint16_t rootCode = 100) : bytes_(8, 0xEE) { PutU16(bytes_, rootCode); }
  BlobBuilder& Record(uint16_t id, uint32_t type, const Bytes& value) {
    PutU32(bytes_, 0);
    PutU16(bytes_, id);
    PutU32(bytes_, type);
    PutU32(bytes_, static_cast<uint32_t>(value.size()));
    PutU32(bytes_, static_cast<uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
  }
  BlobBuilder& Text(uint16_t id, std::u16string_view text) { return Record(id, 10, rt::Utf16LeEncode(text)); }
  BlobBuilder& Int(uint16_t id, int32_t v, int size = 4) {
    Bytes b;
    for (int k = 0; k < size; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return Record(id, size == 1 ? 2 : size == 2 ? 3 : 4, b);
  }
  BlobBuilder& Flag(uint16_t id, bool v) { return Record(id, 1, Bytes{static_cast<uint8_t>(v ? 1 : 0)}); }
  BlobBuilder& Name(std::u16string_view name) { return Text(20, name); }
  // Left, Top, Width, Height.
  BlobBuilder& Geometry(int32_t l, int32_t t, int32_t w, int32_t h) {
    return Int(54, l).Int(141, t).Int(150, w).Int(44, h);
  }
  BlobBuilder& Open(uint16_t count, uint16_t firstCode) {
    PutU32(bytes_, 255);
    PutU16(bytes_, count);
    PutU16(bytes_, firstCode);
    return *this;
  }
  BlobBuilder& OpenOne(uint16_t code) {
    PutU32(bytes_, 254);
    PutU16(bytes_, code);
    return *this;
  }
  BlobBuilder& End() {
    PutU32(bytes_, 253);
    return *this;
  }
  BlobBuilder& Next(uint16_t code) {
    PutU16(bytes_, code);
    return *this;
  }
  BlobBuilder& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// A TypeInfo stream: 32 header bytes, then per entry the type code, six
// bytes, the ANSI name, a zero byte and one more byte.
inline Bytes BuildTypeInfo(const std::vector<std::pair<uint16_t, std::string>>& entries) {
  Bytes b(32, 0x11);
  for (const auto& [code, name] : entries) {
    PutU16(b, code);
    b.insert(b.end(), 6, 0x22);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.push_back(0x33);
  }
  while (b.size() < 41) b.push_back(0);
  return b;
}

// A DirData stream: a 4-byte header, then per entry a byte, the length, the
// UTF-16 name, the folder number in three bytes and one byte.
inline Bytes BuildDirData(const std::vector<std::pair<std::u16string, int32_t>>& entries) {
  Bytes b{1, 0, 0, 0};
  for (const auto& [name, folder] : entries) {
    const Bytes n = rt::Utf16LeEncode(name);
    b.push_back(0x7A);
    b.push_back(static_cast<uint8_t>(n.size() + 4));
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(static_cast<uint8_t>(folder));
    b.push_back(static_cast<uint8_t>(folder >> 8));
    b.push_back(static_cast<uint8_t>(folder >> 16));
    b.push_back(0);
  }
  b.insert(b.end(), 6, 0);  // room after the last entry
  return b;
}

// The session the forms tests of one program work for.
inline vba::Session& FormsTestSession() {
  static vba::Session* session = new vba::Session;
  return *session;
}

// Makes db the open database of FormsTestSession().
inline void SetFormsTestDatabase(const objects::DatabasePtr& db) { FormsTestSession().SetDatabase(db); }

// A database made by this program whose storage table holds a "Forms" (or
// "Reports") folder; it is the open database of FormsTestSession(), and the
// program's cache folder lies in the test's own folder.
struct StorageDb : vba::testing::ProjectDb {
  int32_t root = 0;
  StorageDb() {
    setenv("LOCALAPPDATA", (dir / "appdata").c_str(), 1);
    root = AddRow(0, u"Root", std::nullopt);
    SetFormsTestDatabase(db);
  }
  ~StorageDb() { FormsTestSession().SetDatabase(nullptr); }
  // A folder under the root with a DirData row.
  int32_t AddFolder(const std::u16string& name, const Bytes& dirData) {
    const int32_t id = AddRow(root, name, std::nullopt);
    AddRow(id, u"DirData", dirData);
    return id;
  }
  // One form's storage folder with its streams; returns its Id.
  int32_t AddObject(int32_t folder, int32_t number, const std::optional<Bytes>& blob,
                    const std::optional<Bytes>& typeInfo) {
    const int32_t id = AddRow(folder, rt::U(std::to_string(number)), std::nullopt);
    if (typeInfo) AddRow(id, u"TypeInfo", *typeInfo);
    if (blob) AddRow(id, u"Blob", *blob);
    return id;
  }
};

}  // namespace forms::testing
