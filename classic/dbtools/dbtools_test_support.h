// The Database Tools' fixture: one small database made by the engine with
// tables (one named "Order" beside "Orders", one whose name holds "'" and
// "]"), saved queries, a relationship, a lookup field, forms (one in the
// object catalog, one with controls in the side file), a report and a
// module, made the classic window's open database.
#pragma once

#include <tuple>

#include "classic/runtime/runtime_test_util.h"
#include "classic/shell/shell_state.h"
#include "engine/objects/fields.h"
#include "engine/objects/indexes.h"
#include "engine/objects/querydefs.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/objects/relations.h"
#include "engine/sql/sql_layer.h"
#include "vba/app_side_file.h"
#include "vba/object_catalog.h"
#include "shell_core/shell_state.h"
#include "vba/session.h"

namespace classic::testing {

// The statements depend on their order, as each table must exist before its rows. Two of the three
// Orders rows have no date, which gives the analyzer its "2 of 3" line, and Order stays empty and
// without a key or index.
inline std::vector<std::u16string> ToolsSchema() {
  return {u"CREATE TABLE Customers (CustomerID LONG PRIMARY KEY, Name TEXT(40), City TEXT(20))",
          u"INSERT INTO Customers VALUES (1, 'Ann', 'Oslo')",
          u"INSERT INTO Customers VALUES (2, 'Bo', Null)",
          u"CREATE TABLE Orders (OrderID LONG PRIMARY KEY, CustomerID LONG, Placed DATETIME)",
          u"INSERT INTO Orders VALUES (10, 1, Null)",
          u"INSERT INTO Orders VALUES (11, 2, Null)",
          u"INSERT INTO Orders VALUES (12, 2, #2024-03-01#)",
          u"CREATE TABLE [Order] (Id LONG, Label TEXT(10), Paid YESNO)",
          // The program's own table is never shown.
          u"CREATE TABLE QD_SysNotes (NoteID LONG, Label TEXT(10))",
};
}

// The base class runs the schema first; the constructor then adds through the objects whatever the
// statements above do not cover. Expected report lines depend on the names, values and creation
// order used here.
struct ToolsDb : ScratchDb {
  ToolsDb() : ScratchDb(ToolsSchema()) {
    shell.activeDatabasePath = db->Name;
    // The documenter prints this with a "v" in front, as "v4.2".
    shell.engineVersionText = u"4.2";
    // The engine's statements read no "]]" in a table name: the table, its
    // index and its row are made through the objects.
    auto brien = db->CreateTableDef(rt::Variant(std::u16string(u"O'Brien]s")), rt::Missing(), rt::Missing(),
                                    rt::Missing());
    // Each entry is name, field type and size. The documenter shows type 4 as Long Integer and
    // type 10 as Short Text.
    for (auto [name, type, size] : {std::tuple{u"Id", 4, 4}, {u"CustomerID", 4, 4}, {u"Note", 10, 10}})
      brien->Fields->Append(brien->CreateField(rt::Variant(std::u16string(name)), rt::Variant(int32_t{type}),
                                               rt::Variant(int32_t{size})));
    db->TableDefs->Append(brien);
    // CustomerID is deliberately the second key column: the analyzer must find it indexed there as
    // well. The index is not a primary key, so the table still counts as having none.
    auto byCustomer = brien->CreateIndex(rt::Variant(std::u16string(u"ByCustomer")));
    byCustomer->AddKeyColumn(u"Id");
    byCustomer->AddKeyColumn(u"CustomerID");
    brien->GetIndexes()->Append(byCustomer);
    auto rs = brien->OpenRecordset();
    rs->AddNew();
    // Only Id gets a value. CustomerID and Note stay Null, which is where the two "1 of 1" lines
    // of the analyzer come from.
    rs->SetFieldValue(0, rt::Variant(int32_t{1}));
    rs->Update();
    rs->Close();
    Query(u"OrderList",
          u"SELECT Orders.OrderID, Customers.Name\r\nFROM Orders INNER JOIN Customers\r\n"
          u"ON Orders.CustomerID = Customers.CustomerID");
    // Orders stands in a literal and Customers in a comment, so the table O'Brien]s is the only
    // reference this query may yield.
    Query(u"BrienNotes", u"SELECT * FROM [O'Brien]]s] WHERE Note <> 'Orders' -- not FROM Customers");
    // Names a saved query as its source and a table inside a subquery, so both levels have to be
    // read.
    Query(u"BigOrders", u"SELECT * FROM OrderList WHERE OrderID IN (SELECT Id FROM [Order])");
    auto r = db->CreateRelation(rt::Variant(std::u16string(u"CustOrders")), rt::Variant(std::u16string(u"Customers")),
                                rt::Variant(std::u16string(u"Orders")), rt::Variant(int32_t{0}));
    auto f = r->CreateField(u"CustomerID");
    f->ForeignName = u"CustomerID";
    // The relation gets its field pair before it is appended to the database in the next step.
    r->Fields->items().Append(f->Name, f);
    db->GetRelations()->Append(r);
    // Makes Order depend on Customers through a lookup field, without any relationship between the
    // two.
    db->WriteFieldProperty(u"Order", u"Label", u"RowSource", rt::Variant(std::u16string(u"SELECT Name FROM Customers")));
    std::u16string message;
    // A failed save is reported but does not stop the set-up, since the ASSERT macros cannot be
    // used in a constructor.
    EXPECT_TRUE(vba::SaveCatalogObject(db.get(), u"FORM", u"OrderForm", u"OrderList", u"AutoFormLayout|OrderList", message));
    EXPECT_TRUE(vba::SaveCatalogObject(db.get(), u"REPORT", u"CustomerReport", u"Customers", u"AutoReportLayout|Customers",
                                       message));
    EXPECT_TRUE(vba::SaveCatalogObject(db.get(), u"MODULE", u"Helpers", u"VBA",
                                       u"Sub Show()\r\n  Debug.Print DCount(\"*\", \"Orders\")\r\nEnd Sub", message));
    // One control for each way a form can refer to something: a row source with SQL, a value list,
    // an expression, a plain field name and a subform. The value list and the field called Orders
    // must give no reference.
    const vba::AppObjectEntries entries = {
        {u"CustomerForm", u"Form", 1,
         u"{\"formName\":\"CustomerForm\",\"recordSource\":\"Customers\",\"controls\":["
         u"{\"ctlType\":\"ComboBox\",\"ctlName\":\"cboOrder\",\"rowSource\":\"SELECT Id FROM [Order]\"},"
         u"{\"ctlType\":\"ComboBox\",\"ctlName\":\"cboKind\",\"rowSource\":\"Orders;Customers\"},"
         u"{\"ctlType\":\"TextBox\",\"ctlName\":\"txtCount\",\"controlSource\":\"=DCount(\\\"*\\\",\\\"Orders\\\")\"},"
         u"{\"ctlType\":\"TextBox\",\"ctlName\":\"txtName\",\"controlSource\":\"Orders\"},"
         u"{\"ctlType\":\"SubForm\",\"ctlName\":\"subOrders\",\"sourceObject\":\"Form.OrderForm\"}]}"}};
    EXPECT_TRUE(vba::WriteAppObjectsJson(db.get(), entries, 1, message)) << Utf8(message);
    // Everything the reports read comes back from the file.
    const std::u16string path = db->Name;
    // The path is copied first because it is needed after closing. The session lets go of the old
    // database before that is closed and gets the new one afterwards.
    session.SetDatabase(nullptr);
    db->Close();
    db = sql::NewEngine()->OpenDatabase(path);
    session.SetDatabase(db);
  }
  ~ToolsDb() {
    shell.activeDatabasePath.clear();
    shell.engineVersionText.clear();
  }
  // Also meant for use after construction: the dependency test adds its temporary "~" query this
  // way.
  void Query(const std::u16string& name, const std::u16string& sql) {
    db->CreateQueryDef(rt::Variant(name), rt::Variant(sql));
  }
};

}  // namespace classic::testing
