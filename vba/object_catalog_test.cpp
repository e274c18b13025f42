/*
 * Exercises the catalog against a real test database, from saving and replacing rows to merged
 * listings and the load fallbacks. Each test builds a CatalogDb, whose link callbacks write into
 * the shared Active() state, so a test can see what a load made active. Rows() and JoinNames()
 * flatten results into one string, which lets a single comparison check content, order and count
 * together. One test repeats a save while making its durable operations fail one after another.
 */
#include "vba/object_catalog.h"

#include <gtest/gtest.h>

#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/containers.h"
#include "sys/fault.h"
#include "sys/shape_test_util.h"
#include "vba/app_side_file.h"
#include "vba/classic_link.h"
#include "vba/project_test_util.h"

namespace vba {
namespace {

using testing::ProjectDb;
using testing::Utf8;

// No blank follows the comma, so a name's own trailing blank stays visible, as in "ORDERS
// ,Customers". An empty list gives an empty string.
std::string JoinNames(const std::vector<std::u16string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + Utf8(n);
  return out;
}

// calls counts both kinds of callback, so zero proves that neither a form nor a module was made
// active.
struct ActiveState {
  std::u16string form, button, caption, module;
  int calls = 0;
};
// One instance for the whole test program; the callbacks capture nothing and reach it through this
// function.
ActiveState& Active() {
  static ActiveState s;
  return s;
}

// A current database for the catalog, with a classic window's link.
struct CatalogDb : ProjectDb {
  ClassicWindowLink link;
  CatalogDb() : ProjectDb(false) {
    // The tests pass this shared pointer to the catalog functions, and setting it to null plays
    // the part of "no database open".
    vba::testing::StoreTestDatabase() = db;
    // Resets what an earlier test left behind, since the state outlives the fixture.
    Active() = {};
    link.setActiveForm = [](const std::u16string& f, const std::u16string& b, const std::u16string& c) {
      Active().form = f;
      Active().button = b;
      Active().caption = c;
      ++Active().calls;
    };
    link.setActiveModule = [](const std::u16string& m) {
      Active().module = m;
      ++Active().calls;
    };
  }
  // Rows of the table as "kind/name/source/definition".
  std::string Rows() {
    // Ordered by ObjID, so a replaced object appears at the place of its new row, not of the old
    // one.
    auto rs = OpenSqlRecordset(*db, u"SELECT * FROM [_Quorindale_Objects] ORDER BY [ObjID]");
    std::string out;
    for (; !rs->IsEOF(); rs->MoveNext()) {
      out += (out.empty() ? "" : " | ") + Utf8(rt::TextOrDefault(FieldValue(*rs, u"ObjType"), u"")) + "/" +
             Utf8(rt::TextOrDefault(FieldValue(*rs, u"ObjName"), u"")) + "/" +
             Utf8(rt::TextOrDefault(FieldValue(*rs, u"SourceName"), u"")) + "/" +
             Utf8(rt::TextOrDefault(FieldValue(*rs, u"ObjDefinition"), u""));
    }
    rs->Close();
    return out;
  }
  // Appends straight to the container's collection, without a catalog row, to give listings a name
  // from that source alone.
  void AddDocument(const std::u16string& container, const std::u16string& name) {
    auto doc = std::make_shared<objects::Document>();
    doc->Name = name;
    db->GetContainers()->Item(rt::Variant(container))->Documents()->Append(doc);
  }
};

TEST(ObjectCatalog, SavesOneRowPerKindAndName) {
  CatalogDb c;
  std::u16string message;
  // Blanks around kind, name and source must go, while the two leading blanks of the definition
  // must stay. The apostrophes check the quoting of names and definitions.
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u" form ", u" O'Brien Orders ", u" Orders ", u"  def 'x'", message)) << Utf8(message);
  EXPECT_EQ(c.Rows(), "FORM/O'Brien Orders/Orders/  def 'x'");
  // Differs from the stored name in case only, so it must replace that row and bring its own
  // spelling along.
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"o'brien orders", u"Orders2", u"second", message));
  // The same name under another kind is a separate object and must leave the form's row alone.
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"Module", u"O'Brien Orders", u"VBA", u"code", message));
  EXPECT_EQ(c.Rows(), "FORM/o'brien orders/Orders2/second | MODULE/O'Brien Orders/VBA/code");

  std::u16string source;
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"Form", u"O'Brien Orders", source, message)), "second");
  EXPECT_EQ(Utf8(source), "Orders2");
  EXPECT_TRUE(message.empty());
  // The link receives the name as requested, not the spelling in the row, which is now "o'brien
  // orders".
  EXPECT_EQ(Utf8(Active().form), "O'Brien Orders");
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"form")), "o'brien orders");

  auto rs = OpenSqlRecordset(*c.db, u"SELECT [UpdatedAt] FROM [_Quorindale_Objects]");
  // The value depends on the clock, so its layout is checked instead.
  EXPECT_TRUE(sys::testing::HasShape(Utf8(rt::ToText(rs->GetFieldValue(0))), "####-##-## ##:##:##"));
  rs->Close();
}

TEST(ObjectCatalog, AFailedSaveLeavesTheStoredObject) {
  CatalogDb c;
  std::u16string message;
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"Orders", u"T", u"old", message));
  // Measured on the second save: the first one creates the table and has no old row to delete, so
  // its count would not fit the saves in the loop.
  const int64_t start = sys::DurableOpCount();
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"Orders", u"T", u"new", message));
  const int64_t ops = sys::DurableOpCount() - start;
  int failures = 0;
  for (int64_t n = 1; n <= ops; ++n) {
    SCOPED_TRACE(n);
    // Makes the nth durable operation fail. The definition saved is n itself, so the row tells
    // which attempt it came from.
    sys::SetFailAfter(n, EIO);
    const bool ok = SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"Orders", u"T", rt::IntToText(n), message);
    // Cleared before Rows() so that the check itself does not run into the fault.
    sys::ClearFaults();
    const std::string rows = c.Rows();
    // A save that reports success despite the fault must have stored its own text.
    if (ok) {
      EXPECT_EQ(rows, "FORM/Orders/T/" + std::to_string(n));
    } else {
      ++failures;
      EXPECT_EQ(Utf8(message).rfind("Cannot save custom object: ", 0), 0u) << Utf8(message);
      EXPECT_EQ(rows.rfind("FORM/Orders/T/", 0), 0u);
      EXPECT_EQ(rows.find('|'), std::string::npos) << rows;  // one row, the previous one
    }
    // Later rounds build on the row left by this one, so going on would only repeat the failure.
    if (::testing::Test::HasFailure()) break;
  }
  // Proves that the faults reached the save; without it a loop of successes would pass.
  EXPECT_GT(failures, 0);
}

TEST(ObjectCatalog, ListsMergeDocumentsAndSideFileNames) {
  CatalogDb c;
  c.AddDocument(u"Forms", u"ORDERS ");
  c.AddDocument(u"Forms", u"~TMP1");
  c.AddDocument(u"Forms", u"msysHidden");
  c.AddDocument(u"Forms", u"Customers");
  c.AddDocument(u"Scripts", u"AutoExec");
  std::u16string message;
  // "customers" repeats a document in other case, and "Mac" is a macro, a kind for which the side
  // file is not consulted.
  AppObjectEntries entries = {{u"Designed", u"Form", 1, u"{}"}, {u"customers", u"Form", 1, u"{}"},
                              {u"Mac", u"Macro", 1, u""}, {u"Util", u"Module", 1, u"x"}};
  ASSERT_TRUE(WriteAppObjectsJson(c.db.get(), entries, 4, message));

  // Without the table: documents and side-file names.
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"FORM")), "ORDERS ,Customers,Designed");
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"Orders", u"T", u"d", message));
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"Alpha", u"T", u"d", message));
  // Leaves ObjName Null, which the listing has to skip.
  ExecuteSqlText(*c.db, u"INSERT INTO [_Quorindale_Objects] ([ObjType]) VALUES ('FORM')");
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u" form")), "Alpha,Orders,Customers,Designed");
  // "Mac" is missing on purpose; macros come from the catalog and the Scripts container.
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"MACRO")), "AutoExec");
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"MODULE")), "Util");
  EXPECT_EQ(JoinNames(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"OTHER")), "");
  vba::testing::StoreTestDatabase() = nullptr;
  EXPECT_TRUE(ListCatalogObjects(vba::testing::StoreTestDatabase().get(), u"FORM").empty());
}

TEST(ObjectCatalog, LoadingFallsBackToStoredDesignsAndModules) {
  CatalogDb c;
  std::u16string source, message;
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"MODULE", u"Nowhere", source, message)), "");
  EXPECT_EQ(Utf8(message), "Object catalog not initialized or object missing.");

  // Saving any object creates the table, so the next load gets "not found" where the load above
  // reported a catalog that is not initialized.
  ASSERT_TRUE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"MACRO", u"M1", u"", u"steps", message));
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"MODULE", u"Nowhere ", source, message)), "");
  EXPECT_EQ(Utf8(message), "Object [Nowhere ] not found.");
  // Loads that find nothing must leave the active form and module as they are.
  EXPECT_EQ(Active().calls, 0);

  // A module found only in the module stores.
  ASSERT_TRUE(SaveModuleAppObject(c.db.get(), u"Util", u"Sub U()\r\nEnd Sub", message));
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"module", u"Util", source, message)), "Sub U()\r\nEnd Sub");
  EXPECT_EQ(Utf8(source), "MSysAccessStorage.VBA");
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(Utf8(Active().module), "Util");

  // A form found only as a stored design.
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"FORM", u"Stored", source, message)), "");
  // The load just above had no reader and found nothing; the same request now succeeds through
  // this one.
  c.link.formDesignReader = [](objects::Database*, const std::u16string& name, StoredFormDesign& d) {
    if (name != u"Stored") return false;
    d = {u"Orders", u"cmdGo", u"Go!"};
    return true;
  };
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"FORM", u"Stored", source, message)),
            "NativeDesignForm|Orders|Button:cmdGo|Caption:Go!");
  EXPECT_EQ(Utf8(source), "Orders");
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(Utf8(Active().form + u"/" + Active().button + u"/" + Active().caption), "Stored/cmdGo/Go!");

  vba::testing::StoreTestDatabase() = nullptr;
  // The reader is still set and would accept "Stored", so this shows that the null database is
  // refused before it is asked.
  EXPECT_EQ(Utf8(LoadObjectDefinition(c.link, vba::testing::StoreTestDatabase().get(), u"FORM", u"Stored", source, message)), "");
  EXPECT_EQ(Utf8(message), "No database open.");
  EXPECT_FALSE(SaveCatalogObject(vba::testing::StoreTestDatabase().get(), u"FORM", u"x", u"", u"", message));
  EXPECT_EQ(Utf8(message), "No database open.");
  EXPECT_FALSE(EnsureCatalogTable(vba::testing::StoreTestDatabase().get(), message));
}

}  // namespace
}  // namespace vba
