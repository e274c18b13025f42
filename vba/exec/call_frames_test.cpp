/*
 * Tests the life of a procedure frame: what a push sets up, what a pop releases, how deep
 * activations may nest and what a reset keeps. The tests share the scopes of the fixture, where
 * depth 0 is current at first, so the first push lands on index 1.
 */
#include "vba/exec/call_frames.h"

#include "vba/eval/eval_test_util.h"

namespace vba {
namespace {

using namespace vba::testing;

class CallFrames : public InterpreterTest {};

TEST_F(CallFrames, PushInitialisesTheFrameAndPopReleasesIt) {
  PushFrame(u"  MyProc ", u"module text");
  CallFrame& f = *CurrentFrame();
  EXPECT_EQ(Scopes().CallDepth, 1);
  EXPECT_EQ(f.ProcName, u"myproc");
  EXPECT_EQ(f.ModuleSource, u"module text");
  f.ReturnValue = L(5);
  f.ErrNumber = 9;
  f.WithTarget = u"rs";
  f.ExitFlag = true;
  PopFrame();
  EXPECT_EQ(Scopes().CallDepth, 0);
  // The deque entry outlives the pop, so the released frame can still be read by its index.
  EXPECT_FALSE(Scopes().CallFrames[1].Locals);
  EXPECT_TRUE(Scopes().CallFrames[1].ReturnValue.isEmpty());
  // A frame pushed into a used slot starts clean.
  PushFrame(u"Next", u"");
  EXPECT_EQ(CurrentFrame()->ErrNumber, 0);
  EXPECT_TRUE(CurrentFrame()->WithTarget.empty());
  EXPECT_FALSE(CurrentFrame()->ExitFlag);
  EXPECT_EQ(CurrentFrame()->Locals->Count(), 0);
}

TEST_F(CallFrames, SixtyThreeActivationsFitAndTheNextIsRefused) {
  // Frame 0 exists already, so these pushes fill indices 1 to 63.
  for (int i = 1; i <= 63; ++i) PushFrame(u"p", u"");
  EXPECT_EQ(Scopes().CallDepth, 63);
  const rt::Error e = ErrorOf([] { PushFrame(u"p", u""); });
  EXPECT_EQ(e.number, 1002);
  EXPECT_EQ(e.source, u"VbaInterpreter");
  EXPECT_EQ(e.description, u"Out of stack space in VBA interpreter");
  // The refused push changes nothing: frame 63 stays current.
  EXPECT_EQ(Scopes().CallDepth, 63);
  EXPECT_EQ(CurrentFrame(), &Scopes().CallFrames[63]);
}

TEST_F(CallFrames, ResetKeepsTheModuleLevelAndANegativeDepthPushesFrameZero) {
  SetGlobal("kept", L(1));
  Scopes().CallDepth = -1;
  // From -1 the push raises the depth to 0 and names frame 0 "p", which the reset then has to
  // blank.
  PushFrame(u"p", u"");
  EXPECT_EQ(Scopes().CallDepth, 0);
  ResetInterpreterScopes();
  EXPECT_TRUE(Same(Eval("kept"), L(1)));
  EXPECT_EQ(CurrentFrame()->ProcName, u"");
}

}  // namespace
}  // namespace vba
