/*
 * Checks that plain and based numbers match, that a pending error outlives later steps, and that
 * sources chain in the expected form.
 */
#include "automation/error.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(ErrorTest, PlainAndBasedNumbersMatch) {
  Error plain(3021, u"Recordset.Edit", u"No current record.");
  Error based(OnBase(3021), u"Recordset.Edit", u"No current record.");
  EXPECT_EQ(OnBase(3390), -2147218114);
  EXPECT_TRUE(IsError(plain, 3021));
  EXPECT_TRUE(IsError(based, 3021));
  EXPECT_TRUE(IsError(based, OnBase(3021)));
  EXPECT_FALSE(IsError(based, 3022));
  // -1 lies above the based range, which ends at -2147155969, so it comes back unchanged.
  EXPECT_EQ(ErrorCode(-1), -1);
}

TEST(ErrorTest, RaiseFillsStandardTextAndStepsKeepGoing) {
  try {
    Raise(6, u"RecordWriter.PackJet4Row");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.description, u"Overflow");
  }
  ErrState s;
  int ran = 0;
  EXPECT_FALSE(Step(s, [] { Raise(13, u"x"); }));
  EXPECT_TRUE(Step(s, [&] { ++ran; }));
  EXPECT_TRUE(s.failed());  // a pending error stays until the stretch clears it
  // The lambda names its return type because Raise returns nothing; a deduced void could not be
  // returned as T.
  EXPECT_EQ(StepOr(s, 7, []() -> int { Raise(5, u"y"); }), 7);
  EXPECT_EQ(ran, 1);
  s.clear();
  EXPECT_FALSE(s.failed());
}

TEST(ErrorTest, StepTraceChainsSources) {
  StepTrace t(u"InsertRecord");
  t.step(u"WriteDataPage");
  Error inner(3197, u"PageWriter.WritePageBytes", u"d");
  EXPECT_EQ(t.chain(inner).source, u"InsertRecord [WriteDataPage] -> PageWriter.WritePageBytes");
  // An empty inner source adds no arrow.
  EXPECT_EQ(t.chain(Error(1, u"", u"")).source, u"InsertRecord [WriteDataPage]");
  EXPECT_EQ(t.replace(inner).source, u"InsertRecord [WriteDataPage]");
}

}  // namespace
}  // namespace rt
