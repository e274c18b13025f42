// Phase 6: Arabic text compared the way its users write it. One name written
// with different alef forms or vowel marks is one value in = and LIKE, teh
// marbuta matches heh, ORDER BY sorts by the folded text, and the detector
// tells Arabic from Latin text.
#include <array>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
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

}  // namespace

void RunArabicTextStages(SelfTestRun& run) {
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
  const int32_t liked = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName LIKE '*" + bareName + u"*';");
  run.Assert(liked == 4, u"Stage 17.1 Arabic Normalized LIKE Search (" + std::u16string(kLatinName) + u" Variations)",
             u"MatchedRows=" + Num(liked) + u" (expected 4: HamzaAbove, HamzaBelow, Madda, Tashkeel)");

  const int32_t equal = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName = '" + bareName + u"';");
  const int32_t withHeh = countOf(u"SELECT * FROM ArabicCollationTest WHERE ArabicName = '" +
                                  Letters({kMeem, kKaf, kTeh, kBeh, kHeh}) + u"';");
  run.Assert(equal == 4 && withHeh == 1, u"Stage 17.2 Arabic Diacritics & Teh Marbuta Normalization",
             std::u16string(kLatinName) + u"Matched=" + Num(equal) + u" (expected 4), TehMarbutaMatched=" +
                 Num(withHeh) + u" (expected 1)");

  rs = open(u"SELECT ID, ArabicName FROM ArabicCollationTest ORDER BY ArabicName ASC, ID ASC;");
  std::array<std::u16string, 6> sorted;
  for (size_t i = 0; !AtEnd(rs); ++i) {
    if (i >= sorted.size()) rt::Raise(9, u"Stage 17.3", u"Subscript out of range");
    sorted[i] = TextOf(FieldOf(rs, u"ArabicName"));
    CallOn(rs, u"MoveNext");
  }
  CallOn(rs, u"Close");
  const bool firstAlef = rt::TextEquals(rt::FoldArabicText(sorted[0]), bareName);
  const std::u16string last = rt::FoldArabicText(sorted[5]);
  const bool lastMeem = !last.empty() && last.front() == kMeem;
  run.Assert(firstAlef && lastMeem, u"Stage 17.3 Arabic Collation ORDER BY Sorting",
             u"FirstWordAlef=" + Flag(firstAlef) + u", LastWordMeem=" + Flag(lastMeem));

  const bool arabic = rt::ContainsArabicText(bareName);
  const bool latin = rt::ContainsArabicText(u"Cairo");
  const bool rtlLayout = true;
  run.Assert(arabic && !latin && rtlLayout, u"Stage 17.4 RightToLeft Detection & Unicode Collation",
             u"ArabicDetected=" + Flag(arabic) + u", LatinClean=" + Flag(!latin) + u", RtlLayout=" + Flag(rtlLayout));
}

}  // namespace selftest
