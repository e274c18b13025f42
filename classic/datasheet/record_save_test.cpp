/*
 * Tests the record saver against a real scratch table, with scripted dialogs and plain strings in
 * place of the panel's boxes. Each test fills the boxes, triggers a save by call or by key, and
 * reads the stored row back through a separate recordset. The second test also drives the panel
 * drag to its limits.
 */
#include "classic/datasheet/record_save.h"

#include "classic/datasheet/datasheet_test_util.h"

namespace classic {
namespace {

using testing::GridBench;
using testing::Utf8;

// The hooks capture this and the address of dialogs, so a bench must stay where it was
// constructed.
struct SaveBench : GridBench {
  ui::ScriptedDialogs dialogs;
  std::u16string status;
  std::array<std::u16string, 5> boxes;
  int reopened = 0;
  std::unique_ptr<RecordSaver> saver;
  // The lowercase id shows that skipping the ID field ignores case. The second record holds Code
  // 'Z', so saving 'Z' into the first one breaks the unique index. Three extra fields lie beyond
  // the panel's five.
  SaveBench()
      : GridBench({u"CREATE TABLE Members (id LONG, Name TEXT(20) NOT NULL, Code TEXT(3), Born DATETIME, "
                   u"Score DOUBLE, Extra1 TEXT(5), Extra2 TEXT(5), Extra3 TEXT(5))",
                   u"INSERT INTO Members VALUES (1, 'Ann', 'A', #2020-01-02#, 1.5, 'x', 'y', 'z')",
                   u"INSERT INTO Members VALUES (2, 'Zed', 'Z', Null, Null, Null, Null, Null)",
                   u"CREATE UNIQUE INDEX ByCode ON Members (Code)"}) {
    // viewMode and currentViewKind stay unset, so a save takes the panel path and reopens through
    // openTableDatasheet.
    RecordSaveHooks hooks;
    hooks.dialogs = &dialogs;
    hooks.setStatus = [this](std::u16string_view s) { status = std::u16string(s); };
    hooks.activeRecordSource = [] { return std::u16string(u"Members"); };
    hooks.boxText = [this](int p) { return boxes[size_t(p)]; };
    hooks.openTableDatasheet = [this](const std::u16string&) { ++reopened; };
    saver = std::make_unique<RecordSaver>(*grid, hooks);
    Show(u"Members");
  }
  // Reads the first record with all eight fields, so a change to a field outside the panel would
  // show as well.
  std::string Row() {
    rt::Variant rs = db.Open(u"SELECT * FROM Members");
    std::string out;
    for (int i = 0; i < 8; ++i) {
      const rt::Variant v = late::FieldValue(rs, rt::Variant(int32_t(i)));
      out += (i ? "|" : "") + (v.isNull() ? std::string("<Null>") : Utf8(rt::ToText(v)));
    }
    return out;
  }
};

TEST(RecordSave, ValidatesThenWritesOnce) {
  struct Case {
    std::array<std::u16string, 5> boxes;
    std::string message, row;
  } cases[] = {
      {{u"9", u"Bea", u"B", u"2021-05-06", u"12abc"}, "Validation Error: Field [Score] must be a valid numeric value.",
       ""},
      {{u"9", u"Bea", u"B", u"31/02/2024", u"2"}, "Validation Error: Field [Born] must be a valid date/time format.",
       ""},
      {{u"9", u"  ", u"B", u"", u"2"}, "Validation Error: Field [Name] is required and cannot be empty.", ""},
      // One field the table refuses: nothing is written, the record stays as it was.
      {{u"9", u"Bea", u"Z", u"", u"2"}, "Could not update record: Update error: ", ""},
      // id is neither checked nor written; empty boxes write Null; only five fields count.
      {{u"x", u" Bea ", u"", u"", u"2"}, "", "1|Bea|<Null>|<Null>|2|x|y|z"},
  };
  for (const Case& c : cases) {
    // A new bench for each case keeps one save from changing the row the next case starts from.
    SaveBench b;
    const std::string before = b.Row();
    b.boxes = c.boxes;
    b.saver->SaveRecordWithValidation();
    if (c.message.empty()) {
      EXPECT_TRUE(b.dialogs.messageCalls.empty()) << Utf8(b.dialogs.messageCalls[0].prompt);
      EXPECT_EQ(b.Row(), c.row);
      EXPECT_EQ(Utf8(b.status), "Saved record #1 changes to [Members]!");
      EXPECT_EQ(b.reopened, 1);
    } else {
      ASSERT_EQ(b.dialogs.messageCalls.size(), 1u) << c.message;
      EXPECT_TRUE(Utf8(b.dialogs.messageCalls[0].prompt).starts_with(c.message))
          << Utf8(b.dialogs.messageCalls[0].prompt);
      EXPECT_EQ(b.Row(), before);
      EXPECT_EQ(b.reopened, 0);
    }
  }
}

TEST(RecordSave, EnterSavesAndThePanelDragsWithinBounds) {
  SaveBench b;
  b.boxes = {u"", u"Cy", u"C", u"", u""};
  int16_t key = 13;
  b.saver->ValueBoxKeyPress(key);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(b.Row(), "1|Cy|C|<Null>|<Null>|x|y|z");
  RecordSaver& s = *b.saver;
  s.PanelMouseDown(1, 10, 10);
  // Left becomes 238 - 5010 and top 100 + 4990, both out of range, so they end at 238 and 650.
  s.PanelMouseMove(-5000, 5000);
  EXPECT_EQ(s.RecordPanelLeft, 238);
  EXPECT_EQ(s.RecordPanelTop, 650);
  s.PanelMouseUp();
  // If the drag were still on, left would become 238 + 890 = 1128, which is within bounds. Staying
  // at 238 shows that the move was ignored.
  s.PanelMouseMove(900, 10);
  EXPECT_EQ(s.RecordPanelLeft, 238);
}

}  // namespace
}  // namespace classic
