// Helpers of the project-storage tests: databases made by this program,
// with a storage table holding a VBA project built from its parts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "vba/storage_sql.h"
#include "vba/vba_compression.h"

namespace vba::testing {

using storage::testing::MemoryDir;
using storage::testing::ReadFileBytes;

inline Bytes Ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string Utf8(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// One dir record: id, 32-bit size, data.
inline void PutRecord(Bytes& out, uint16_t id, const Bytes& data) {
  out.push_back(static_cast<uint8_t>(id));
  out.push_back(static_cast<uint8_t>(id >> 8));
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(n >> (8 * k)));
  out.insert(out.end(), data.begin(), data.end());
}
inline Bytes UInt32Data(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
inline Bytes UInt16Data(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

struct DirModule {
  std::string name;
  std::optional<std::string> streamName;  // no MODULESTREAMNAME record when absent
  std::optional<uint32_t> textOffset;     // no MODULEOFFSET record when absent
};

// A decompressed dir stream: the project records, then the modules.
inline Bytes BuildDirStream(const std::vector<DirModule>& modules, std::optional<uint16_t> codePage = 1252) {
  Bytes d;
  PutRecord(d, 0x0001, UInt32Data(1));
  PutRecord(d, 0x0002, UInt32Data(0x409));
  PutRecord(d, 0x0014, UInt32Data(0x409));
  if (codePage) PutRecord(d, 0x0003, UInt16Data(*codePage));
  PutRecord(d, 0x0004, Ascii("VBAProject"));
  PutRecord(d, 0x000F, UInt16Data(static_cast<uint16_t>(modules.size())));
  PutRecord(d, 0x0013, UInt16Data(0xFFFF));
  for (const DirModule& m : modules) {
    PutRecord(d, 0x0019, Ascii(m.name));
    if (m.streamName) {
      PutRecord(d, 0x001A, Ascii(*m.streamName));
      PutRecord(d, 0x0032, rt::Utf16LeEncode(rt::U(*m.streamName)));
    }
    PutRecord(d, 0x001C, {});
    PutRecord(d, 0x0048, {});
    if (m.textOffset) PutRecord(d, 0x0031, UInt32Data(*m.textOffset));
    PutRecord(d, 0x001E, UInt32Data(0));
    PutRecord(d, 0x002C, UInt16Data(0xFFFF));
    PutRecord(d, 0x0021, {});
    PutRecord(d, 0x002B, {});
  }
  PutRecord(d, 0x0010, {});
  return d;
}

// A module stream: textOffset bytes of cache, then the compressed source.
inline Bytes BuildModuleStream(const Bytes& sourceBytes, size_t textOffset) {
  Bytes s(textOffset, 0xAB);
  const Bytes c = CompressVbaContainer(sourceBytes);
  s.insert(s.end(), c.begin(), c.end());
  return s;
}

// A database made by this program, with an empty storage table.
// The database the store tests hand the stores: the one a test chose last
// (null: none is open).
inline objects::DatabasePtr& StoreTestDatabase() {
  static objects::DatabasePtr db;
  return db;
}

struct ProjectDb {
  MemoryDir dir;
  std::shared_ptr<objects::DBEngine> engine = sql::NewEngine();
  objects::DatabasePtr db;
  std::string file = "p.accdb";
  int32_t nextId = 1;

  explicit ProjectDb(bool withStorage = true) {
    db = engine->CreateDatabase(rt::U(path()));
    if (withStorage)
      ExecuteSqlText(*db, u"CREATE TABLE [MSysAccessStorage] ([Id] LONG, [ParentId] LONG, [Name] TEXT(255), "
                          u"[Lv] LONGBINARY)");
  }
  ~ProjectDb() {
    vba::testing::StoreTestDatabase() = nullptr;
    if (db) db->Close();
  }
  std::string path() const { return dir / file; }
  void Reopen() {
    db->Close();
    db = engine->OpenDatabase(rt::U(path()));
  }

  // Adds a storage row and returns its Id.
  int32_t AddRow(int32_t parentId, const std::u16string& name, const std::optional<Bytes>& lv) {
    const int32_t id = nextId++;
    auto rs = db->GetTableDefs()->Find(u"MSysAccessStorage")->OpenRecordset();
    rs->AddNew();
    SetFieldValue(*rs, u"Id", id);
    SetFieldValue(*rs, u"ParentId", parentId);
    SetFieldValue(*rs, u"Name", name);
    SetFieldValue(*rs, u"Lv", lv ? rt::Variant::FromBytes(*lv) : rt::Variant::Null());
    rs->Update();
    rs->Close();
    return id;
  }

  // Root, VBA folder, dir, _VBA_PROJECT, two cache streams and the modules
  // (name, stream bytes); returns the VBA folder's Id.
  int32_t AddProject(const Bytes& dirStream, const std::vector<std::pair<std::u16string, Bytes>>& streams) {
    const int32_t root = AddRow(0, u"Root", std::nullopt);
    const int32_t vba = AddRow(root, u"VBA", std::nullopt);
    AddRow(vba, u"dir", CompressVbaContainer(dirStream));
    AddRow(vba, u"_VBA_PROJECT", Bytes{0xCC, 0x61, 0x5E, 0x00, 0x01, 0x02, 0x03, 0x04});
    AddRow(vba, u"__SRP_0", Bytes{1, 2, 3});
    AddRow(vba, u"__srp_1", Bytes{4, 5, 6});
    AddRow(root, u"__SRP_9", Bytes{7});  // another folder's cache stays
    for (const auto& [name, bytes] : streams) AddRow(vba, name, bytes);
    return vba;
  }

  // The Lv of the row of that parent and name; nullopt when there is none
  // or it is Null.
  std::optional<Bytes> Stream(int32_t parentId, const std::u16string& name) {
    auto rs = OpenSqlRecordset(*db, u"SELECT * FROM [MSysAccessStorage] WHERE [ParentId] = " +
                                        rt::IntToText(parentId) + u" AND [Name] = " + SqlTextLiteral(name));
    std::optional<Bytes> out;
    if (!rs->IsEOF()) out = LongValueBytes(FieldValue(*rs, u"Lv"));
    rs->Close();
    return out;
  }
  int RowCount(const std::u16string& where) {
    auto rs = OpenSqlRecordset(*db, u"SELECT * FROM [MSysAccessStorage] WHERE " + where);
    int n = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) ++n;
    rs->Close();
    return n;
  }
};

}  // namespace vba::testing
