// The relationship methods through the core over its socket: relationships
// listed, created with their default names, altered (a failed change keeps
// the old relationship), deleted, and refused by the checks and the
// integrity scan.
#include "core/relationship_methods.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/text.h"
#include "core/core_test_support.h"
#include "engine/storage/page_format.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::MakeDatabase;
using test::Quote;

// The relation object for Customers.Id to Orders.CustId with attributes 0. Tests compare it as
// text, so the order of the members in RelationToJson matters here.
constexpr const char* kCustomersOrders =
    R"({"name":"Customers_Orders","table":"Customers","foreignTable":"Orders","attributes":0,"enforceRI":true,)"
    R"("cascadeUpdate":false,"cascadeDelete":false,"fields":[{"name":"Id","foreignName":"CustId"}]})";

// Gives each test a fresh core with a small shop database open. The rows are chosen for the
// integrity scan: Orders matches Customers once case, blanks and number against text are evened
// out, while the one row of Strays matches no customer.
class Relationships : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = core_.Path("shop.accdb");
    // Orders row 10 holds 'ABC ' for the customer code 'abc'; CustText holds '7' and ' 1' for the
    // numeric ids 7 and 1. Row 12 has Null or blank in each column that gets paired, so it yields
    // no key. Strays.Ref is 5, an id no customer has. Changing these values changes which
    // relationships are accepted.
    MakeDatabase(path_, {u"CREATE TABLE Customers (Id LONG PRIMARY KEY, Code TEXT(10), Region TEXT(10))",
                         u"INSERT INTO Customers VALUES (1, 'abc', 'x')", u"INSERT INTO Customers VALUES (2, 'b2', 'y')",
                         u"INSERT INTO Customers VALUES (7, 'c7', 'y')",
                         u"CREATE TABLE Orders (OrderId LONG, CustId LONG, CustCode TEXT(10), Region TEXT(10), "
                         u"CustText TEXT(10))",
                         u"INSERT INTO Orders VALUES (10, 1, 'ABC ', 'X', '7')",
                         u"INSERT INTO Orders VALUES (11, 2, 'b2', 'y', ' 1')",
                         u"INSERT INTO Orders VALUES (12, NULL, '  ', NULL, NULL)",
                         u"CREATE TABLE Strays (Ref LONG, Code TEXT(10))", u"INSERT INTO Strays VALUES (5, 'x')",
                         u"CREATE TABLE Empty (Ref LONG)", u"CREATE TABLE QD_SysNotes (Ref LONG)"});
    core_.Open(path_);
  }
  Answer Call(std::string_view method, const std::string& params) { return core_.Call(method, params); }
  Answer Create(const std::string& params) { return Call("rel.create", params); }
  // The names of rel.list, joined with ";".
  std::string Names() {
    Answer list = Call("rel.list", "{}");
    EXPECT_TRUE(list.ok) << list.raw;
    std::string names;
    // Get answers "<missing>" for an absent path, which marks the end of the list. A relationship
    // really named that would end it early.
    for (int i = 0;; ++i) {
      const std::string n = list.Get(("/relations/" + std::to_string(i) + "/name").c_str());
      if (n == "<missing>") break;
      names += n + ";";
    }
    return names;
  }
  CoreSession core_;
  std::string path_;
};

// Compares the whole error. The default "<missing>" for fieldName and constraintName is itself an
// expectation: the answer must not carry that member. The checks do not stop at the first
// mismatch, so one run shows all the differences.
void ExpectError(const Answer& a, const std::string& code, int64_t native, const std::string& category,
                 const std::string& message, const std::string& fieldName = "<missing>",
                 const std::string& constraintName = "<missing>") {
  EXPECT_FALSE(a.ok) << a.raw;
  EXPECT_EQ(a.code, code) << a.raw;
  EXPECT_EQ(a.nativeCode, native) << a.raw;
  EXPECT_EQ(a.category, category) << a.raw;
  EXPECT_EQ(a.message, message) << a.raw;
  EXPECT_EQ(a.fieldName, fieldName) << a.raw;
  EXPECT_EQ(a.constraintName, constraintName) << a.raw;
}

// Follows three unnamed creations through the default names, then looks at the same relationships
// after the core has been restarted.
TEST_F(Relationships, CreatedWithDefaultNamesListedAndKeptInTheFile) {
  Answer empty = Call("rel.list", "{}");
  ASSERT_TRUE(empty.ok) << empty.raw;
  EXPECT_EQ(empty.data, R"({"relations":[]})");
  // Clears what opening the database may have announced, so that the count below covers the
  // creation alone.
  core_.TakeNotifications();

  // Names in another case with blanks around them; the "name" of a field
  // never names the relationship.
  Answer first = Create(R"({"table":" customers ","foreignTable":"ORDERS","fields":[{"name":" id ","foreignName":"custid"}]})");
  ASSERT_TRUE(first.ok) << first.raw;
  // The request said " customers " and "ORDERS"; the default name and the relation must show the
  // stored spellings.
  EXPECT_EQ(first.data, std::string(R"({"name":"Customers_Orders","created":true,"relation":)") + kCustomersOrders + "}");
  std::vector<test::Notification> notes = core_.TakeNotifications();
  // Asserted, not just expected, because the next lines index the first element.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].method, "schema.changed");
  EXPECT_EQ(notes[0].Get("/tableName"), "Customers_Orders");
  EXPECT_EQ(notes[0].Get("/kind"), "relation.created");

  // The fallback to the request's own field and foreignField.
  Answer second = Create(R"({"table":"Customers","foreignTable":"Orders","field":"Code","foreignField":"CustCode"})");
  ASSERT_TRUE(second.ok) << second.raw;
  EXPECT_EQ(second.Get("/name"), "Customers_Orders_2");
  EXPECT_EQ(second.Get("/relation/fields"), R"([{"name":"Code","foreignName":"CustCode"}])");
  Answer third = Create(R"({"table":"Customers","foreignTable":"Orders","fields":[{"field":"Id","foreignField":"CustId"}]})");
  // Names 1 and 2 of the series are taken, so the search goes on to 3. The pair is given as
  // "field" and "foreignField" inside the array, the second spelling of the members.
  EXPECT_EQ(third.Get("/name"), "Customers_Orders_3") << third.raw;

  // An explicit name gets no number. The clash is found although the case differs, and the message
  // repeats the request's spelling, not the stored one.
  ExpectError(Create(R"({"name":"customers_ORDERS","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})"),
              "REL_ALREADY_EXISTS", 3012, "SCHEMA", "Relationship 'customers_ORDERS' already exists.", "<missing>",
              "customers_ORDERS");
  EXPECT_EQ(Names(), "Customers_Orders;Customers_Orders_2;Customers_Orders_3;");

  // The restarted core has nothing in memory, so what is listed next was read from the file.
  core_.Restart();
  core_.Open(path_);
  Answer reopened = Call("rel.list", "{}");
  EXPECT_EQ(reopened.Get("/relations/0"), kCustomersOrders) << reopened.raw;
  EXPECT_EQ(Names(), "Customers_Orders;Customers_Orders_2;Customers_Orders_3;");
}

// Each case has its own name, R1 to R6, so the final list shows which requests created something.
TEST_F(Relationships, AttributesAndFieldPairsOfTheRequest) {
  struct Case {
    const char* params;
    const char* relation;  // expected relation JSON, or the error code
  };
  // The attributes show rounding and bits: 2.5 becomes 2, so R2 is not enforced and the stray 5 is
  // accepted; 3.5 becomes 4, which lacks bit 2, so R3 is scanned. R4 drops two half-named
  // elements, keeps the two complete ones and ignores the request's own Id and CustId pair. R6 has
  // no own pair to fall back on.
  const Case cases[] = {
      // Not enforced: rows that would violate it are accepted.
      {R"({"name":"R1","table":"Customers","foreignTable":"Strays","attributes":4098,"field":"Code","foreignField":"Code"})",
       R"({"name":"R1","table":"Customers","foreignTable":"Strays","attributes":4098,"enforceRI":false,"cascadeUpdate":false,"cascadeDelete":true,"fields":[{"name":"Code","foreignName":"Code"}]})"},
      {R"({"name":"R2","table":"Customers","foreignTable":"Strays","attributes":2.5,"field":"Id","foreignField":"Ref"})",
       R"({"name":"R2","table":"Customers","foreignTable":"Strays","attributes":2,"enforceRI":false,"cascadeUpdate":false,"cascadeDelete":false,"fields":[{"name":"Id","foreignName":"Ref"}]})"},
      {R"({"name":"R3","table":"Customers","foreignTable":"Orders","attributes":3.5,"field":"Id","foreignField":"CustId"})",
       R"({"name":"R3","table":"Customers","foreignTable":"Orders","attributes":4,"enforceRI":true,"cascadeUpdate":false,"cascadeDelete":false,"fields":[{"name":"Id","foreignName":"CustId"}]})"},
      {R"({"name":"R4","table":"Customers","foreignTable":"Orders","attributes":256,"field":"Id","foreignField":"CustId",)"
       R"("fields":[{"name":"Code"},{"name":"Code","foreignName":"CustCode"},{"foreignName":"X"},{"name":"Region","foreignField":"Region"}]})",
       R"({"name":"R4","table":"Customers","foreignTable":"Orders","attributes":256,"enforceRI":true,"cascadeUpdate":true,"cascadeDelete":false,"fields":[{"name":"Code","foreignName":"CustCode"},{"name":"Region","foreignName":"Region"}]})"},
      // No element with both names: the request's own pair.
      {R"({"name":"R5","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId","fields":[{"name":"Code"}]})",
       R"({"name":"R5","table":"Customers","foreignTable":"Orders","attributes":0,"enforceRI":true,"cascadeUpdate":false,"cascadeDelete":false,"fields":[{"name":"Id","foreignName":"CustId"}]})"},
      {R"({"name":"R6","table":"Customers","foreignTable":"Orders","fields":[{"name":"Code"}]})", "INVALID_ARGUMENT"},
  };
  for (const Case& c : cases) {
    Answer a = Create(c.params);
    // A relation object starts with a brace and an error code does not, which is how one column
    // serves both outcomes.
    if (std::string(c.relation).front() != '{') {
      // The answer carries no constraint name although the request gave R6, because this refusal
      // comes before the validation that reports it.
      ExpectError(a, c.relation, 3001, "VALIDATION", "Missing field / foreignField or fields[] specification.");
      continue;
    }
    ASSERT_TRUE(a.ok) << c.params << "\n" << a.raw;
    EXPECT_EQ(a.Get("/relation"), c.relation) << c.params;
  }
  // R6 is missing here: a refused request leaves nothing behind.
  EXPECT_EQ(Names(), "R1;R2;R3;R4;R5;");
}

// Goes through the refusals in the order of the checks, from missing tables to unmatched rows, and
// ends with relationships that look doubtful but must pass.
TEST_F(Relationships, RefusedByTheChecksAndTheIntegrityScan) {
  struct Case {
    const char* params;
    const char* code;
    const char* message;
    const char* fieldName;
  };
  // The customer ids are 1, 2 and 7, so 5 from Strays is the orphan. In the last case the primary
  // table has no rows: its key set is empty and the first complete foreign key already fails.
  const Case cases[] = {
      {R"({"table":"Nowhere ","foreignTable":"Orders","field":"Id","foreignField":"CustId"})", "TABLE_NOT_FOUND",
       "Primary table not found: Nowhere", "<missing>"},
      {R"({"table":"Customers","foreignTable":"Gone","field":"Id","foreignField":"CustId"})", "TABLE_NOT_FOUND",
       "Foreign table not found: Gone", "<missing>"},
      // The primary field is looked at first.
      {R"({"table":"customers","foreignTable":"orders","field":" Nope ","foreignField":"AlsoNope"})", "FIELD_NOT_FOUND",
       "Primary field [Nope] not found in table [Customers].", "Nope"},
      {R"({"table":"Customers","foreignTable":"Orders","fields":[{"name":"Id","foreignName":"CustId"},{"name":"code","foreignName":"Missing"}]})",
       "FIELD_NOT_FOUND", "Foreign field [Missing] not found in table [Orders].", "Missing"},
      {R"({"table":"Customers","foreignTable":"Strays","field":"Id","foreignField":"Ref","attributes":4096})",
       "VALIDATION_FAILED",
       "Referential integrity violation: value '5' in [Strays].[Ref] has no matching record in [Customers].[Id].", "Ref"},
      // Two pairs: the whole upper-cased key, the first pair's fields.
      {R"({"table":"Customers","foreignTable":"Strays","fields":[{"name":"Id","foreignName":"Ref"},{"name":"Code","foreignName":"Code"}]})",
       "VALIDATION_FAILED",
       "Referential integrity violation: value '5|X' in [Strays].[Ref] has no matching record in [Customers].[Id].", "Ref"},
      // Types are not compared: a text against a number, value by value.
      {R"({"table":"Customers","foreignTable":"Strays","field":"Id","foreignField":"Code"})", "VALIDATION_FAILED",
       "Referential integrity violation: value 'X' in [Strays].[Code] has no matching record in [Customers].[Id].", "Code"},
      {R"({"table":"Empty","foreignTable":"Strays","field":"Ref","foreignField":"Ref"})", "VALIDATION_FAILED",
       "Referential integrity violation: value '5' in [Strays].[Ref] has no matching record in [Empty].[Ref].", "Ref"},
  };
  for (const Case& c : cases) {
    Answer a = Create(c.params);
    // All these refusals share one native code and category; the code, message and field tell them
    // apart. No case has a name, yet none expects a constraint name in the answer.
    ExpectError(a, c.code, 3201, "CONSTRAINT", c.message, c.fieldName);
    EXPECT_EQ(a.source, "QuorindaleCore.HandleRelCreate");
  }
  // Attribute 2 would skip the scan, but the test for internal tables comes earlier, so the
  // request is still refused. The answer names the relationship and no field.
  ExpectError(Create(R"({"name":"Mine","table":"Customers","foreignTable":"QD_SysNotes","field":"Id","foreignField":"Ref","attributes":2})"),
              "PERMISSION_DENIED", 3033, "SECURITY",
              "Direct table access to internal system/security table is forbidden.", "<missing>", "Mine");
  // None of the refusals above may have appended a relationship.
  EXPECT_EQ(Names(), "");

  // What passes: case and blanks ignored, a number matches its text, Null and
  // blank foreign values take no part, an empty foreign table.
  const char* passing[] = {
      R"({"table":"Customers","foreignTable":"Orders","field":"Code","foreignField":"CustCode"})",
      R"({"table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustText"})",
      R"({"table":"Customers","foreignTable":"Orders","fields":[{"name":"Id","foreignName":"CustId"},{"name":"Region","foreignName":"Region"}]})",
      R"({"table":"Strays","foreignTable":"Empty","field":"Ref","foreignField":"Ref"})",
  };
  // In turn: 'ABC ' and 'abc' both become "ABC"; '7' and ' 1' equal the ids 7 and 1 as text; the
  // two-field keys are "1|X" and "2|Y" on both sides; and an empty foreign table has no key to
  // look up. Orders row 12 is left out of the first three because its keys are incomplete.
  for (const char* p : passing) EXPECT_TRUE(Create(p).ok) << p;
}

// Marks every data page of the table as free space, so that reading its
// rows fails while its definition still reads.
void DamageRowsOf(const std::string& path, std::u16string_view upperTable) {
  // Edits the file directly, so the core must have closed the database first. The page number of
  // the table's definition is read through the engine before the file is opened as plain bytes.
  int32_t tdef = 0;
  test::WithDatabase(path, [&](objects::Database& db) { tdef = db.TableDefs->Find(upperTable)->Descriptor.TdefPage; });
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<uint8_t> page(4096);
  int damaged = 0;
  // Walks the file in 4096-byte pages from page 1 and stops when a full page can no longer be
  // read. The seek at the head also provides the repositioning a file stream needs between the
  // write below and the next read.
  for (int64_t n = 1; file.seekg(n * 4096) && file.read(reinterpret_cast<char*>(page.data()), 4096); ++n) {
    // Bytes 4 to 7, lowest first, name the page of the owning table's definition: 2C 01 00 00
    // gives 44 + 256 = 300.
    const int32_t owner = page[4] | page[5] << 8 | page[6] << 16 | page[7] << 24;
    // Pages of other tables and of other types stay as they are, so the definitions and the other
    // tables remain readable.
    if (page[storage::page::kTypeOffset] != storage::page::kTypeData || owner != tdef) continue;
    const char released = static_cast<char>(storage::page::kTypeReleased);
    file.seekp(n * 4096);
    // One byte at the start of the page is replaced; the rows themselves are left in place.
    file.write(&released, 1);
    ++damaged;
  }
  // Without this, a walk that matched no page would leave the table intact and the test would fail
  // later for an unclear reason. ASSERT macros need a void function and end just this helper, not
  // the calling test.
  ASSERT_GT(damaged, 0);
}

// The damage must surface as a refused relationship, never as a table that seems to have no rows.
TEST_F(Relationships, AnUnreadableTableFailsTheIntegrityScan) {
  core_.Call("db.close", "{}");
  DamageRowsOf(path_, u"STRAYS");
  core_.Open(path_);
  // Strays is the primary table in the first request and the foreign one in the second, so the
  // scan fails once on each side. Both name Ref, the first field of the unreadable side.
  for (const char* params : {R"({"table":"Strays","foreignTable":"Orders","field":"Ref","foreignField":"CustId"})",
                             R"({"table":"Customers","foreignTable":"Strays","field":"Id","foreignField":"Ref"})"}) {
    Answer a = Create(params);
    EXPECT_EQ(a.code, "VALIDATION_FAILED") << a.raw;
    EXPECT_EQ(a.nativeCode, 3201);
    // rfind with position 0 can match at the start alone, so this is a prefix test. The text after
    // the bracket is the engine's own description and is left open.
    EXPECT_EQ(a.message.rfind("Referential integrity cannot be checked: table [Strays] could not be read (", 0), 0u)
        << a.message;
    EXPECT_EQ(a.fieldName, "Ref");
  }
  // Without integrity no row is read.
  EXPECT_TRUE(Create(R"({"table":"Customers","foreignTable":"Strays","field":"Id","foreignField":"Ref","attributes":2})").ok);
  // Just the unenforced request created anything; the two failed scans left no relationship.
  EXPECT_EQ(Names(), "Customers_Strays;");
}

// Runs one relationship through refused changes, a change of attributes, a rename and a deletion,
// while a second one stands by to provide a name conflict and to show the order of the list.
TEST_F(Relationships, AlteredAndDeleted) {
  ASSERT_TRUE(Create(R"({"name":"Link","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})").ok);
  ASSERT_TRUE(Create(R"({"name":"Other","table":"Customers","foreignTable":"Orders","field":"Code","foreignField":"CustCode"})").ok);
  core_.TakeNotifications();

  ExpectError(Call("rel.alter", R"({"table":"Customers"})"), "INVALID_ARGUMENT", 3001, "VALIDATION",
              "Missing oldName or name parameter.");
  ExpectError(Call("rel.alter", R"({"oldName":"Nope"})"), "REL_NOT_FOUND", 3265, "SCHEMA",
              "Relationship 'Nope' not found.", "<missing>", "Nope");
  // "link" finds the stored Link and "OTHER" collides with Other, so both lookups must ignore
  // case.
  ExpectError(Call("rel.alter", R"({"oldName":"link","name":"OTHER"})"), "REL_ALREADY_EXISTS", 3012, "SCHEMA",
              "Target relationship name 'OTHER' already exists.", "<missing>", "OTHER");
  // New tables keep the old pairs, which must exist in them.
  ExpectError(Call("rel.alter", R"({"name":"Link","foreignTable":"Strays"})"), "FIELD_NOT_FOUND", 3201, "CONSTRAINT",
              "Foreign field [CustId] not found in table [Strays].", "CustId", "Link");
  // Now the pair fits the new table, so the check gets as far as the rows and stops at the stray
  // 5.
  ExpectError(Call("rel.alter", R"({"name":"Link","foreignTable":"Strays","field":"Id","foreignField":"Ref"})"),
              "VALIDATION_FAILED", 3201, "CONSTRAINT",
              "Referential integrity violation: value '5' in [Strays].[Ref] has no matching record in [Customers].[Id].",
              "Ref", "Link");
  // None of the five refusals above may have announced a schema change.
  EXPECT_TRUE(core_.TakeNotifications().empty());

  // Only the attributes: tables and pairs stay.
  Answer attributes = Call("rel.alter", R"({"name":"link","attributes":4352})");
  ASSERT_TRUE(attributes.ok) << attributes.raw;
  // 4352 is 4096 + 256, so both cascades are on and enforcement stays. The request named the
  // relationship in lower case: oldName gives the stored spelling, and the requested one becomes
  // the new name without counting as a conflict.
  EXPECT_EQ(attributes.data,
            R"({"oldName":"Link","name":"link","altered":true,"relation":{"name":"link","table":"Customers","foreignTable":"Orders","attributes":4352,"enforceRI":true,"cascadeUpdate":true,"cascadeDelete":true,"fields":[{"name":"Id","foreignName":"CustId"}]}})");
  std::vector<test::Notification> notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/tableName"), "link");
  EXPECT_EQ(notes[0].Get("/kind"), "relation.altered");

  // Renamed, with new pairs; the new relationship comes last.
  Answer renamed = Call("rel.alter", R"({"oldName":"LINK","name":"ByRegion","fields":[{"name":"Region","foreignName":"Region"}]})");
  ASSERT_TRUE(renamed.ok) << renamed.raw;
  // The stored spelling is "link" since the previous change, neither "Link" nor the "LINK" of this
  // request.
  EXPECT_EQ(renamed.Get("/oldName"), "link");
  EXPECT_EQ(renamed.Get("/relation/fields"), R"([{"name":"Region","foreignName":"Region"}])");
  // The rename gave no attributes, so the 4352 set before is carried over.
  EXPECT_EQ(renamed.Get("/relation/attributes"), "4352");
  EXPECT_EQ(Names(), "Other;ByRegion;");

  ExpectError(Call("rel.delete", "{}"), "INVALID_ARGUMENT", 3001, "VALIDATION", "Missing relationship name.");
  // Link was renamed to ByRegion, so the old name must no longer be found.
  ExpectError(Call("rel.delete", R"({"name":"Link"})"), "REL_NOT_FOUND", 3265, "SCHEMA",
              "Relationship 'Link' not found.", "<missing>", "Link");
  core_.TakeNotifications();
  Answer deleted = Call("rel.delete", R"({"name":" byregion "})");
  ASSERT_TRUE(deleted.ok) << deleted.raw;
  EXPECT_EQ(deleted.data, R"({"name":"ByRegion","deleted":true})");
  notes = core_.TakeNotifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].Get("/tableName"), "ByRegion");
  EXPECT_EQ(notes[0].Get("/kind"), "relation.deleted");
  EXPECT_EQ(Names(), "Other;");

  // Opened again by a new core, the file must show the rename and the deletion as well.
  core_.Restart();
  core_.Open(path_);
  EXPECT_EQ(Names(), "Other;");
}

// Makes the commit fail after the collection has already been changed, then compares the list
// before and after, first in the running core and then from the file.
TEST_F(Relationships, AFailedAlterKeepsTheOldRelationship) {
  // The copy lives in a folder of its own so that the injected failure can be aimed at that folder
  // by name.
  std::filesystem::create_directories(core_.Path("data"));
  const std::string path = core_.Path("data/shop.accdb");
  std::filesystem::copy_file(path_, path);
  core_.Open(path);
  ASSERT_TRUE(Create(R"({"name":"Link","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})").ok);
  // The complete list is kept as text, so a change to the name, attributes or pairs would show in
  // the comparison.
  const std::string before = Call("rel.list", "{}").data;
  // The database's folder cannot be flushed: the commit fails once its
  // journal is in place, after the old relationship was deleted and the new
  // one appended.
  core_.Restart({"QD_FAIL_PATH=FlushFolder:/data"});
  core_.Open(path);
  core_.TakeNotifications();
  // Both the name and the attributes differ from the old relationship, so a change that was only
  // partly undone could not go unnoticed.
  Answer failed = Call("rel.alter", R"({"oldName":"Link","name":"Renamed","attributes":4096})");
  // The message ends after the I/O error. The missing part about restoring is what shows that the
  // rollback succeeded. The constraint is the new name from the request.
  ExpectError(failed, "REL_ALTER_FAILED", 57, "SCHEMA", "Device I/O error", "<missing>", "Renamed");
  EXPECT_TRUE(core_.TakeNotifications().empty());
  // Asked of the same core, so this covers the collection in memory; the restart below covers the
  // file.
  EXPECT_EQ(Call("rel.list", "{}").data, before);
  core_.Restart();
  core_.Open(path);
  EXPECT_EQ(Call("rel.list", "{}").data, before);
}

// Unlike the test before, the rollback fails too, and the answer has to say so.
TEST_F(Relationships, AFailedRestoreIsReported) {
  ASSERT_TRUE(Create(R"({"name":"Link","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})").ok);
  const std::string before = Call("rel.list", "{}").data;
  // Every write to the database file fails: the change cannot be written,
  // nor can the rollback write the pages back.
  core_.Restart({"QD_FAIL_PATH=WriteAt:shop.accdb"});
  // The restarted core opens the file with the failure already in force, so opening must work
  // without writing to it.
  core_.Open(path_);
  // The first I/O error is the one that stopped the change and supplies the number 57; the second
  // is the rollback's. The relationship named in between is the old one, which here equals the
  // constraint name.
  ExpectError(Call("rel.alter", R"({"name":"Link","attributes":4096})"), "REL_ALTER_FAILED", 57, "SCHEMA",
              "Device I/O error; the relationship 'Link' may not have been restored: Device I/O error", "<missing>",
              "Link");
  // The file never changed: the journal left behind restores it at the next open.
  core_.Restart();
  core_.Open(path_);
  EXPECT_EQ(Call("rel.list", "{}").data, before);
}

// Reading must work on a database opened without write access, while the three changing methods
// are turned away.
TEST_F(Relationships, ListedOnAReadOnlyDatabaseWhereChangesAreRefused) {
  ASSERT_TRUE(Create(R"({"table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})").ok);
  core_.Call("db.close", "{}");
  // The second argument opens the database read-only.
  core_.Open(path_, true);
  EXPECT_EQ(Names(), "Customers_Orders;");
  for (const char* method : {"rel.create", "rel.alter", "rel.delete"}) {
    // The same parameters serve all three methods and name an existing relationship. On a writable
    // database rel.create would answer REL_ALREADY_EXISTS, so the expected code shows that write
    // access is tested before the method's own checks.
    Answer a = Call(method, R"({"name":"Customers_Orders","table":"Customers","foreignTable":"Orders","field":"Id","foreignField":"CustId"})");
    EXPECT_EQ(a.code, "READ_ONLY_DATABASE") << method << a.raw;
  }
  core_.Call("db.close", "{}");
  // With nothing open the listing is an error and not an empty list, so a caller can tell the two
  // apart.
  ExpectError(Call("rel.list", "{}"), "DB_NOT_OPEN", 3024, "STATE", "No database is currently open.");
}

}  // namespace
}  // namespace core
