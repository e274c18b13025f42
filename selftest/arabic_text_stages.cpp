// Phase 6: Arabic text compared the way its users write it. One name written
// with different alef forms or vowel marks is one value in = and LIKE, teh
// marbuta matches heh, ORDER BY sorts by the folded text, the detector
// tells Arabic from Latin text, and a form showing Arabic text is read back
// from the file right to left.
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/sql_layer.h"
#include "forms/app_store_layout.h"
#include "forms/form_json.h"
#include "forms/form_layout.h"
#include "selftest/self_test.h"
#include "selftest/stage_support.h"

namespace selftest {
namespace {

// Every Arabic value is joined from code points at run time.
std::u16string Letters(std::initializer_list<char16_t> codes) { return std::u16string(codes); }

constexpr char16_t kAlef = 0x0627, kHamzaAbove = 0x0623, kHamzaBelow = 0x0625, kMadda = 0x0622, kHah = 0x062D,
                   kMeem = 0x0645, kDal = 0x062F, kWaw = 0x0648, kKaf = 0x0643, kTeh = 0x062A, kBeh = 0x0628,
                   kTehMarbuta = 0x0629, kHeh = 0x0647, kFatha = 0x064E, kDamma = 0x064F, kSukun = 0x0652;

constexpr std::u16string_view kLatinName = u"Ahmad";
// The form of stage 17.4, kept in the target's side file.
constexpr std::u16string_view kRtlFormName = u"ArabicCollationForm";

// Saves a form over the test table whose label shows text, its layout
// right to left when the detector finds Arabic in that text, in the
// database's side file; then reads it back through a Database object of its
// own. True when the form read back is right to left with that caption.
bool RightToLeftFormReadBack(SelfTestRun& run, const std::u16string& text) {
  forms::FormLayout layout;
  forms::ResetFormLayout(layout, kRtlFormName);
  layout.RecordSource = u"ArabicCollationTest";
  forms::LayoutControl label = forms::StandardLayoutControl();
  label.CtlType = u"Label";
  label.CtlName = u"lblArabicName";
  label.Caption = text;
  label.RightToLeft = rt::ContainsArabicText(text);
  layout.RightToLeft = label.RightToLeft;
  layout.Controls.push_back(label);
  layout.ControlCount = 1;
  std::u16string error;
  if (!forms::SaveFormAppObject(run.arabicDb.get(), kRtlFormName, u"Form", layout, error))
    rt::Raise(75, u"Stage 17.4", error);
  ProbePoint(run, u"rtl form saved");

  auto engine = sql::NewEngine();
  auto reopened = engine->OpenDatabase(run.targetPath, rt::Missing(), rt::Variant(true));
  forms::FormLayout back;
  std::u16string message;
  const bool loaded = forms::LoadFormFromAppStore(reopened.get(), kRtlFormName, u"Form", back, message);
  reopened->Close();
  return loaded && back.RightToLeft && back.ControlCount == 1 && !back.Controls.empty() &&
         back.Controls.front().RightToLeft && back.Controls.front().Caption == text;
}

void RunArabicTextPhase(SelfTestRun& run) {
  if (!run.arabicEngine) NewEngineInstance(run.arabicEngine);
  run.arabicDb = run.arabicEngine->OpenDatabase(run.targetPath);
  const rt::Variant db(run.arabicDb);
  auto execute = [&](const std::u16string& sql) { CallOn(db, u"Execute", {rt::Variant(sql)}); };
  auto open = [&](const std::u16string& sql) { return CallOn(db, u"OpenRecordset", {rt::Variant(sql)}); };
  {
    rt::ErrState ignored;
    rt::Step(ignored, [&] { execute(u"DROP TABLE ArabicCollationTest;"); });
  }
  execute(u"CREATE TABLE ArabicCollationTest (ID LONG, ArabicName TEXT(50), City TEXT(50));");

  const std::u16string bareName = Letters({kAlef, kHah, kMeem, kDal});
  const struct {
    int16_t id;
    std::u16string name;
    std::u16string_view city;
  } rows[] = {
      {1, Letters({kHamzaAbove, kHah, kMeem, kDal}), u"Cairo"},
      {2, Letters({kHamzaBelow, kHah, kMeem, kDal}), u"Alexandria"},
      {3, Letters({kMadda, kHah, kMeem, kDal}), u"Giza"},
      {4, Letters({kMeem, kHah, kMeem, kWaw, kDal}), u"Aswan"},
      {5, Letters({kHamzaAbove, kFatha, kHah, kSukun, kMeem, kFatha, kDal, kDamma}), u"Luxor"},
      {6, Letters({kMeem, kKaf, kTeh, kBeh, kTehMarbuta}), u"Tanta"},
  };
  rt::Variant rs = open(u"ArabicCollationTest");
  for (const auto& row : rows) {
    CallOn(rs, u"AddNew");
    SetFieldOf(rs, u"ID", rt::Variant(row.id));
    SetFieldOf(rs, u"ArabicName", rt::Variant(row.name));
    SetFieldOf(rs, u"City", rt::Variant(std::u16string(row.city)));
    CallOn(rs, u"Update");
  }
  CallOn(rs, u"Close");

  auto countOf = [&](const std::u16string& sql) {
    rt::Variant r = open(sql);
    const int32_t n = RecordCountOf(r);
    CallOn(r, u"Close");
    return n;
  };
  run.Stage(u"Stage 17.1 Arabic Normalized LIKE Search (" + std::u16string(kLatinName) + u" Variations)", [&] {
    const int32_t liked = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName LIKE '*" + bareName + u"*';");
    return StageResult{liked == 4,
                       u"MatchedRows=" + Num(liked) + u" (expected 4: HamzaAbove, HamzaBelow, Madda, Tashkeel)"};
  });

  run.Stage(u"Stage 17.2 Arabic Diacritics & Teh Marbuta Normalization", [&] {
    const int32_t equal = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName = '" + bareName + u"';");
    const int32_t withHeh = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName = '" +
                                    Letters({kMeem, kKaf, kTeh, kBeh, kHeh}) + u"';");
    return StageResult{equal == 4 && withHeh == 1, std::u16string(kLatinName) + u"Matched=" + Num(equal) +
                                                       u" (expected 4), TehMarbutaMatched=" + Num(withHeh) +
                                                       u" (expected 1)"};
  });

  run.Stage(u"Stage 17.3 Arabic Collation ORDER BY Sorting", [&] {
    rt::Variant sortedRows = open(u"SELECT ID, ArabicName FROM ArabicCollationTest ORDER BY ArabicName ASC, ID ASC;");
    std::vector<std::u16string> sorted;
    for (; !AtEnd(sortedRows); CallOn(sortedRows, u"MoveNext")) sorted.push_back(TextOf(FieldOf(sortedRows, u"ArabicName")));
    CallOn(sortedRows, u"Close");
    const bool six = sorted.size() == 6;
    const bool firstAlef = six && rt::TextEquals(rt::FoldArabicText(sorted.front()), bareName);
    const std::u16string last = six ? rt::FoldArabicText(sorted.back()) : std::u16string();
    const bool lastMeem = !last.empty() && last.front() == kMeem;
    return StageResult{firstAlef && lastMeem, u"FirstWordAlef=" + Flag(firstAlef) + u", LastWordMeem=" +
                                                  Flag(lastMeem) + u", Rows=" + Num(static_cast<int64_t>(sorted.size()))};
  });

  run.Stage(u"Stage 17.4 RightToLeft Detection & Unicode Collation", [&] {
    const bool arabic = rt::ContainsArabicText(bareName);
    const bool latin = rt::ContainsArabicText(u"Cairo");
    const bool rtlLayout = RightToLeftFormReadBack(run, bareName);
    return StageResult{arabic && !latin && rtlLayout, u"ArabicDetected=" + Flag(arabic) + u", LatinClean=" +
                                                          Flag(!latin) + u", RtlLayout=" + Flag(rtlLayout)};
  });
}

}  // namespace

void RunArabicTextStages(SelfTestRun& run) {
  RunPhase(run, u"Phase 6 (Arabic text)", {u"17.1", u"17.2", u"17.3", u"17.4"}, [&] { RunArabicTextPhase(run); });
}

}  // namespace selftest
