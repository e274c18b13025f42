/*
 * Checks the three text reports line by line, and beneath them the token reader that finds which
 * objects a statement names. The report tests build a small database, call a report function on
 * its shell and compare the returned lines, turned into UTF-8, with an expected list. Two helpers
 * add the frame lines around the entries that a case spells out. The wording and order of the
 * report lines are thus fixed here, so a change to either needs the matching change in these
 * lists.
 */
#include "classic/dbtools/database_tools.h"

#include "classic/dbtools/dbtools_test_support.h"
#include "classic/dbtools/object_references.h"

namespace classic {
namespace {

using testing::ScratchDb;
using testing::ToolsDb;
using testing::Utf8;

// Keeps order and count, so a vector comparison against plain string literals fails on a missing,
// extra or moved line.
std::vector<std::string> ToolLines(const std::vector<std::u16string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(Utf8(l));
  return out;
}

// The parentheses matter: they give a count and a character. The heavy rule is 80 characters wide;
// the light one is 78, two blanks and 76 dashes, and both must match the reports exactly.
const std::string kHeavy(80, '='), kLight = "  " + std::string(76, '-');

// Goes through ReferencedObjectNames first and SourceObjectNames second. The first takes a
// statement or expression, the second a source property that may also be a bare name or a value
// list.
TEST(ObjectReferences, SourcesComeFromTheStatementsStructureNotItsText) {
  // The names are expected in the order of their first mention. A repeat in another case is
  // dropped: in the UPDATE case 'orders' adds nothing after Orders, so only Orders and Rates
  // remain.
  struct Case {
    std::u16string text;
    std::vector<std::string> names;
  } cases[] = {
      {u"SELECT * FROM Orders", {"Orders"}},
      // An alias, a qualified column and a LIKE pattern are no objects.
      {u"SELECT o.Id, Orders.* FROM [Order] AS o INNER JOIN Orders ON o.Id = Orders.Id WHERE Note LIKE 'Order%'",
       {"Order", "Orders"}},
      {u"SELECT * FROM ((A INNER JOIN B ON A.x = B.x) LEFT JOIN C ON B.y = C.y)", {"A", "B", "C"}},
      {u"SELECT * FROM A, [B C] WHERE x IN (SELECT y FROM D) ORDER BY A.z, q", {"A", "B C", "D"}},
      {u"SELECT 'FROM Orders' AS t, [Orders Count] FROM T -- FROM Customers\r\n", {"T"}},
      {u"SELECT * FROM T /* JOIN Customers */ WHERE Count(x) > 1", {"T"}},
      {u"INSERT INTO Archive SELECT * FROM Orders", {"Archive", "Orders"}},
      {u"SELECT t.a FROM (SELECT a FROM Inner1) AS t, Outer2", {"Inner1", "Outer2"}},
      {u"UPDATE Orders SET x = DLookup(\"y\", \"[Rates]\", \"k = 1\") + DCount('*', 'orders')", {"Orders", "Rates"}},
      {u"DELETE FROM [O'Brien]]s] WHERE Id = Forms![Order Form]!Id", {"O'Brien]s", "Order Form"}},
      {u"DCount(\"*\", \"Order\", \"x = 'Orders'\") + Nz(Reports!Sales.Total)", {"Order", "Sales"}},
      {u"Orders", {}},
  };
  // The input text is printed on failure, since the loop would otherwise not show which case
  // broke.
  for (const Case& c : cases) EXPECT_EQ(ToolLines(ReferencedObjectNames(c.text)), c.names) << Utf8(c.text);

  // The same word can mean different things here: " Orders " alone is an object, while
  // "Orders;Customers" is a list of values and names none. In the table above, a bare "Orders" is
  // an expression and yields nothing.
  struct Source {
    std::u16string text;
    std::vector<std::string> names;
  } sources[] = {{u" Orders ", {"Orders"}},
                 {u"[O'Brien]]s]", {"O'Brien]s"}},
                 {u"SELECT Name FROM Customers", {"Customers"}},
                 {u"Orders;Customers", {}},
                 {u"", {}}};
  for (const Source& s : sources) EXPECT_EQ(ToolLines(SourceObjectNames(s.text)), s.names) << Utf8(s.text);
}

// Compares the whole report, so it also fixes what is left out: the fixture creates five tables,
// but QD_SysNotes is neither listed nor counted in "4 Tables".
TEST(DatabaseDocumenter, ListsTablesQueriesAndRelationshipsOfTheFile) {
  ToolsDb t;
  // Starts with an old text because the report has to clear it on success; an empty start would
  // prove nothing.
  std::u16string error = u"stale";
  std::vector<std::string> lines = ToolLines(BuildDatabaseDocumenterReport(t.shell, error));
  EXPECT_EQ(Utf8(error), "");
  // An ASSERT, not an EXPECT, because the next step reads lines[4] and must not run on a shorter
  // report.
  ASSERT_GT(lines.size(), 5u);
  // The time stamp is now's, as YYYY-MM-DD HH:NN:SS.
  const std::string stamp = lines[4];
  // The label "  Documented At : " takes 18 characters and the stamp 19, so the line must be 37
  // long. The check comes first so that the loop below stays inside the sample stamp.
  ASSERT_EQ(stamp.size(), std::string("  Documented At : 2026-01-02 03:04:05").size()) << stamp;
  // Position 18 is the first character after the label. Where the sample has a digit, some digit
  // must stand; where it has a dash, blank or colon, exactly that character must.
  for (size_t i = 18; i < stamp.size(); ++i) {
    const char want = std::string("2026-01-02 03:04:05")[i - 18];
    EXPECT_TRUE(std::isdigit(want) ? std::isdigit(stamp[i]) : stamp[i] == want) << stamp;
  }
  // With its shape checked, the one line that changes from run to run gets a fixed text, and the
  // complete list can be compared at once.
  lines[4] = "  Documented At : (now)";
  // Table and query blocks follow the order in which the fixture creates them. The counts come
  // from its data: Customers has two rows inserted, Orders three, Order none and O'Brien]s one.
  const std::vector<std::string> expected = {
      kHeavy,
      "  QUORINDALE STUDIO - COMPLETE DATABASE DOCUMENTER SPECIFICATION",
      "  Database File : " + Utf8(t.db->Name),
      "  Data Engine   : v4.2",
      "  Documented At : (now)",
      kHeavy,
      "  1. USER TABLES CATALOG (4 Tables):",
      kLight,
      "  * TABLE: [Customers] (Records: 2, Columns: 3, Indexes: 2)",
      "      - CustomerID : Long Integer (32-bit) (Size=4)",
      "      - Name : Short Text (Size=40)",
      "      - City : Short Text (Size=20)",
      "  * TABLE: [Orders] (Records: 3, Columns: 3, Indexes: 2)",
      "      - OrderID : Long Integer (32-bit) (Size=4)",
      "      - CustomerID : Long Integer (32-bit) (Size=4)",
      "      - Placed : Date/Time (Size=8)",
      "  * TABLE: [Order] (Records: 0, Columns: 3, Indexes: 0)",
      "      - Id : Long Integer (32-bit) (Size=4)",
      "      - Label : Short Text (Size=10)",
      "      - Paid : Yes/No (Boolean) (Size=0)",
      "  * TABLE: [O'Brien]s] (Records: 1, Columns: 3, Indexes: 1)",
      "      - Id : Long Integer (32-bit) (Size=4)",
      "      - CustomerID : Long Integer (32-bit) (Size=4)",
      "      - Note : Short Text (Size=10)",
      "",
      "  2. SAVED QUERIES CATALOG (3 Queries):",
      kLight,
      "  * QUERY: [OrderList]",
      // The stored SQL on one line: its line breaks became blanks.
      "      SQL: SELECT Orders.OrderID, Customers.Name FROM [Orders] INNER JOIN [Customers] ON Orders.CustomerID = "
      "Customers.CustomerID;",
      "  * QUERY: [BrienNotes]",
      "      SQL: SELECT * FROM [O'Brien]]s] WHERE Note <> 'Orders' -- not FROM Customers;",
      "  * QUERY: [BigOrders]",
      "      SQL: SELECT * FROM [OrderList] WHERE OrderID IN (SELECT Id FROM [Order]);",
      "",
      "  3. RELATIONSHIPS & INTEGRITY RULES:",
      kLight,
      "  [ Relationship Name | Primary Table(Field) -> Foreign Table(Field) | Referential Integrity | Cascades ]",
      "  " + std::string(90, '-'),
      "  CustOrders | Customers(CustomerID) -> Orders(CustomerID) | Enforced: Yes | None",
      kHeavy};
  EXPECT_EQ(lines, expected);
}

// Covers two kinds of nothing: an empty section still prints its heading, rule and a sentence,
// while a shell without a database gives no lines at all and only an error text.
TEST(DatabaseDocumenter, SaysSoWithoutQueriesOrDatabase) {
  {
    // ScratchDb alone is used because ToolsDb would bring saved queries with it.
    ScratchDb s({u"CREATE TABLE T (A LONG)"});
    std::u16string error;
    const std::vector<std::string> lines = ToolLines(BuildDatabaseDocumenterReport(s.shell, error));
    EXPECT_EQ(Utf8(error), "");
    const std::vector<std::string> queries = {"  2. SAVED QUERIES CATALOG (0 Queries):", kLight,
                                              "  (No saved QueryDefs in this database.)", "",
                                              "  3. RELATIONSHIPS & INTEGRITY RULES:"};
    // Looks for the five lines as one unbroken run, so the section must end with a blank line and
    // be followed directly by the relationships heading, while the rest of the report stays open.
    EXPECT_NE(std::search(lines.begin(), lines.end(), queries.begin(), queries.end()), lines.end());
  }
  vba::Session nobody;  // a session with no database open
  ShellState none(nobody);
  // One error variable serves all three calls. From the second call on it already holds the
  // message, so what these checks prove is that the text is the same and is not appended to.
  std::u16string error;
  EXPECT_TRUE(BuildDatabaseDocumenterReport(none, error).empty());
  EXPECT_EQ(Utf8(error), "No database open.");
  EXPECT_TRUE(BuildObjectDependencyReport(none, u"Orders", error).empty());
  EXPECT_EQ(Utf8(error), "No database open.");
  EXPECT_TRUE(BuildTableAnalyzerReport(none, u"Orders", error).empty());
  EXPECT_EQ(Utf8(error), "No database open.");
}

// Builds the complete expected dependency report, so that a case need only give its entries. The
// name appears as typed, not as stored: "customers" stays in lower case in every line made here.
std::vector<std::string> DependencyReport(std::u16string_view typed, const std::vector<std::string>& upstream,
                                          const std::vector<std::string>& downstream, int total) {
  const std::string n(Utf8(typed));
  std::vector<std::string> out = {kHeavy, "  OBJECT DEPENDENCIES & IMPACT ANALYSIS FOR: [" + n + "]", kHeavy,
                                  "  A. UPSTREAM DEPENDENCIES (Objects that [" + n + "] depends on):", kLight};
  out.insert(out.end(), upstream.begin(), upstream.end());
  out.insert(out.end(), {"", "  B. DOWNSTREAM DEPENDENTS (Objects that depend on [" + n + "]):", kLight});
  out.insert(out.end(), downstream.begin(), downstream.end());
  // The sentence stands after the downstream section, and only when both sections are empty. A
  // report with entries on one side simply leaves the other section without lines.
  if (total == 0) out.push_back("    (No direct relationship or query dependencies detected for [" + n + "].)");
  out.insert(out.end(), {kHeavy, "  Total Dependency Links Found: " + std::to_string(total), kHeavy});
  return out;
}

// Tests both directions over the same fixture: an object that appears upstream of one case is the
// reason for a downstream line in another, as with OrderForm and CustomerForm.
TEST(ObjectDependencies, ComeFromWhatEachObjectReferences) {
  ToolsDb t;
  // A temporary query never counts.
  t.Query(u"~TMPCLP1", u"SELECT * FROM Orders, [Order], Customers");
  struct Case {
    std::u16string typed;
    std::vector<std::string> upstream, downstream;
  } cases[] = {
      // Not the query over [Order] nor the form's row source over it; not the
      // module's DCount, the literal 'Orders', the value list or the text box
      // bound to a field called Orders.
      {u"Orders",
       {"    -> Parent Table: [Customers] via Relation [CustOrders]",
        "    -> Table: [Customers] used by Table [Orders] (Lookup Field [CustomerID])"},
       {"    <- Saved Query: [OrderList] references [Orders]",
        "    <- Form: [CustomerForm] references [Orders] (Control Source of [txtCount])"}},
      {u"Order",
       {"    -> Table: [Customers] used by Table [Order] (Lookup Field [Label])"},
       {"    <- Saved Query: [BigOrders] references [Order]",
        "    <- Form: [CustomerForm] references [Order] (Row Source of [cboOrder])"}},
      // Case ignored; the name is shown as typed.
      {u"customers",
       {},
       {"    <- Child Table: [Orders] via Relation [CustOrders]",
        "    <- Saved Query: [OrderList] references [customers]",
        "    <- Table: [Orders] references [customers] (Lookup Field [CustomerID])",
        "    <- Table: [Order] references [customers] (Lookup Field [Label])",
        "    <- Form: [CustomerForm] references [customers] (Record Source)",
        "    <- Report: [CustomerReport] references [customers] (Record Source)"}},
      {u"O'Brien]s", {}, {"    <- Saved Query: [BrienNotes] references [O'Brien]s]"}},
      {u"OrderList",
       {"    -> Table: [Orders] used by Query [OrderList]", "    -> Table: [Customers] used by Query [OrderList]"},
       {"    <- Saved Query: [BigOrders] references [OrderList]",
        "    <- Form: [OrderForm] references [OrderList] (Record Source)"}},
      {u"CustomerForm",
       {"    -> Table: [Customers] used by Form [CustomerForm] (Record Source)",
        "    -> Table: [Order] used by Form [CustomerForm] (Row Source of [cboOrder])",
        "    -> Table: [Orders] used by Form [CustomerForm] (Control Source of [txtCount])",
        "    -> Form: [OrderForm] used by Form [CustomerForm] (Subform of [subOrders])"},
       {}},
      {u"OrderForm",
       {"    -> Query: [OrderList] used by Form [OrderForm] (Record Source)"},
       {"    <- Form: [CustomerForm] references [OrderForm] (Subform of [subOrders])"}},
      {u"Ord", {}, {}},
  };
  // The total is the sum of both lists, one per line and not per distinct object. Orders has 2
  // upstream and 2 downstream lines, so 4 links, although both upstream lines lead to Customers.
  for (const Case& c : cases) {
    std::u16string error = u"stale";
    const std::vector<std::string> lines = ToolLines(BuildObjectDependencyReport(t.shell, c.typed, error));
    EXPECT_EQ(Utf8(error), "");
    EXPECT_EQ(lines, DependencyReport(c.typed, c.upstream, c.downstream,
                                      static_cast<int>(c.upstream.size() + c.downstream.size())))
        << Utf8(c.typed);
  }
}

// The recommendation count is passed separately because it is not the number of findings: [PASS]
// and [INFO] lines are findings that do not count.
std::vector<std::string> AnalyzerReport(std::u16string_view typed, int rows, const std::vector<std::string>& findings,
                                        int recommendations) {
  std::vector<std::string> out = {kHeavy, "  TABLE & PERFORMANCE ANALYZER DIAGNOSTIC: [" + Utf8(typed) + "]",
                                  "  Total Rows Analyzed: " + std::to_string(rows), kHeavy};
  out.insert(out.end(), findings.begin(), findings.end());
  out.insert(out.end(), {kHeavy, "  Optimization Recommendations Count: " + std::to_string(recommendations), kHeavy});
  return out;
}

constexpr char kHasKey[] = "  [PASS] Primary Key Check: Table has an active Primary Key index.";
constexpr char kNoKey[] =
    "  [RECOMMENDATION] Missing Primary Key: Add an AutoNumber Primary Key via 'Modify Schema'.";

// Adds a table without anything to recommend and compares it with fixture tables that lack a key,
// lack an index or hold Nulls.
TEST(TableAnalyzer, EachFindingIsTrueOfTheTable) {
  ToolsDb t;
  // CleanID ends in "ID" and so is treated as a foreign key column; its primary key index is
  // enough for the [PASS] line. Name holds a value, so no Null line appears.
  t.Execute(u"CREATE TABLE Clean (CleanID LONG PRIMARY KEY, Name TEXT(10))");
  t.Execute(u"INSERT INTO Clean VALUES (1, 'a')");
  // The column called just "Id" in Order and O'Brien]s gives no foreign key line, while Paid does.
  // For "order" the count is 2, the missing primary key plus Paid; for O'Brien]s it is 1, the
  // missing key alone.
  struct Case {
    std::u16string typed;
    int rows;
    std::vector<std::string> findings;
    int recommendations;
  } cases[] = {
      {u"Clean", 1, {kHasKey, "  [PASS] Foreign Key Column [CleanID] is properly indexed."}, 0},
      // The relationship's key is indexed; Null dates are counted, not recommended.
      {u"Orders",
       3,
       {kHasKey, "  [PASS] Foreign Key Column [OrderID] is properly indexed.",
        "  [PASS] Foreign Key Column [CustomerID] is properly indexed.",
        "  [INFO] Field [Placed]: 2 of 3 row(s) contain NULL values."},
       0},
      // No index at all; Paid ends in "ID"; an empty table has no Null lines.
      {u"order",
       0,
       {kNoKey,
        "  [RECOMMENDATION] Foreign Key Candidate [Paid] is not indexed. Consider creating an index for faster joins."},
       2},
      // The second column of a composite index counts; Nulls are counted in a
      // table whose name holds "'" and "]".
      {u"O'Brien]s",
       1,
       {kNoKey, "  [PASS] Foreign Key Column [CustomerID] is properly indexed.",
        "  [INFO] Field [CustomerID]: 1 of 1 row(s) contain NULL values.",
        "  [INFO] Field [Note]: 1 of 1 row(s) contain NULL values."},
       1},
  };
  for (const Case& c : cases) {
    std::u16string error = u"stale";
    EXPECT_EQ(ToolLines(BuildTableAnalyzerReport(t.shell, c.typed, error)), AnalyzerReport(c.typed, c.rows,
        c.findings, c.recommendations))
        << Utf8(c.typed);
    EXPECT_EQ(Utf8(error), "");
  }
  std::u16string error;
  // OrderList exists, but as a saved query. The analyzer takes tables only, so it reports the name
  // as not found and returns no lines.
  EXPECT_TRUE(BuildTableAnalyzerReport(t.shell, u"OrderList", error).empty());
  EXPECT_EQ(Utf8(error), "Table not found: OrderList");
}

}  // namespace
}  // namespace classic
