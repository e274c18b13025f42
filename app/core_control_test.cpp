// The control channel's stop signal in one process: which request a cancel,
// a shutdown or the host's exit stops, and what the stopped request answers.
#include "app/core_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/dispatcher.h"
#include "app/envelopes.h"
#include "app/pipe_test_support.h"

namespace app {
namespace {

using test::ReadCoreFrame;

// One step of a scenario and the cause the innermost request must stop for
// afterwards.
struct ControlStep {
  std::function<void(CoreControl&)> act;
  StopCause cause;
};

// Each scenario runs its steps in order and checks the cause after every one. In the first,
// EndServing clears the cancel, so a second x runs; in the third, ending x leaves the cancel of y
// kept, so y is cancelled as it begins.
TEST(StopSignal, ACancelStopsOnlyTheRequestOfItsOperationAndEndsWithIt) {
  // Every request gets the id r, since the cause depends on operation ids and the stack, not on
  // request ids. The captured pointers refer to string literals, which live as long as the
  // program.
  auto begin = [](const char16_t* op) { return [op](CoreControl& c) { c.BeginServing(u"r", op); }; };
  auto cancel = [](const char16_t* op) { return [op](CoreControl& c) { c.NoteCancel(op); }; };
  auto end = [](CoreControl& c) { c.EndServing(); };
  const struct {
    const char* name;
    std::vector<ControlStep> steps;
  } scenarios[] = {
      {"while it runs", {{begin(u"x"), StopCause::None}, {cancel(u"x"), StopCause::Cancelled}, {end, StopCause::None},
                         {begin(u"x"), StopCause::None}}},
      {"before it starts", {{cancel(u"x"), StopCause::None}, {begin(u"x"), StopCause::Cancelled}}},
      {"of another operation", {{begin(u"x"), StopCause::None}, {cancel(u"y"), StopCause::None}, {end, StopCause::None},
                                {begin(u"y"), StopCause::Cancelled}}},
      {"without an operation id", {{begin(u""), StopCause::None}, {cancel(u""), StopCause::None}}},
      {"of a request waiting under another",
       {{begin(u"x"), StopCause::None}, {begin(u"y"), StopCause::None}, {cancel(u"x"), StopCause::None},
        {end, StopCause::Cancelled}}},
      {"shutdown while serving",
       {{begin(u"x"), StopCause::None}, {[](CoreControl& c) { c.NoteShutdown(); }, StopCause::Ending},
        {end, StopCause::None}, {begin(u"z"), StopCause::None}}},
      {"the host's exit", {{begin(u"x"), StopCause::None}, {[](CoreControl& c) { c.NoteParentGone(); }, StopCause::Ending},
                           {end, StopCause::Ending}, {begin(u"z"), StopCause::Ending}}},
  };
  for (const auto& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // A new state for each scenario, so that no cancel or ended host carries over. No reader is
    // started; the steps alone change the control channel.
    CoreState core;
    CoreControl& control = core.Control;
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      scenario.steps[i].act(control);
      EXPECT_EQ(control.CauseNow(), scenario.steps[i].cause) << "step " << i;
      // CauseNow computes the cause afresh, while the signal holds what the last change left;
      // checking both shows a change that did not update the signal.
      EXPECT_EQ(control.Signal()->Raised(), scenario.steps[i].cause != StopCause::None) << "step " << i;
    }
  }
}

// The error answer of a request its cancel stopped is the cancel's; a
// request that finished first answers as it finished.
TEST(StopSignal, AStoppedRequestAnswersCancelledAndAFinishedOneAsItFinished) {
  CoreState core;
  sys::LocalConnection host = test::ConnectCoreToTestHost(core);
  std::vector<MethodEntry> table;
  table.push_back({u"query.list", u"HandleQueryList", false, {},
                   [](CoreState& c, const std::u16string& id, const std::u16string& op, const JsonDoc&, uint64_t) {
                     // The handler cancels its own operation, as an op.cancel read while it runs
                     // would.
                     c.Control.NoteCancel(op);
                     SendError(c, id, op, u"QUERY_FAILED", 3078, u"RUNTIME", u"S", u"Cannot find table.", u"f", u"", 0);
                   }});
  table.push_back({u"query.getDef", u"HandleQueryGetDef", false, {},
                   [](CoreState& c, const std::u16string& id, const std::u16string& op, const JsonDoc&, uint64_t) {
                     c.Control.NoteCancel(op);
                     SendResult(c, id, op, u"{\"done\":true}", 0);
                   }});
  // Replaces the core's methods, so that the frames below reach these two handlers.
  core.Methods = std::move(table);
  HandleNormalFrame(core, u"{\"id\":\"a\",\"method\":\"query.list\",\"meta\":{\"operationId\":\"op-a\"}}");
  // Code, number, category and message are the cancel's, in place of QUERY_FAILED and 3078; the
  // source S given by the handler stays.
  EXPECT_EQ(ReadCoreFrame(host),
            R"({"jsonrpc":"2.0","id":"a","result":{"ok":false,"error":{"code":"OPERATION_CANCELLED","nativeCode":18,"category":"CANCELLED","source":"S","message":"The operation was cancelled."},"data":null,"meta":{"durationMs":0,"operationId":"op-a"}}})");
  HandleNormalFrame(core, u"{\"id\":\"b\",\"method\":\"query.getDef\",\"meta\":{\"operationId\":\"op-b\"}}");
  // The cancel was noted before SendResult, yet the result goes out unchanged: a cancel does not
  // turn a success into an error.
  EXPECT_EQ(ReadCoreFrame(host),
            R"({"jsonrpc":"2.0","id":"b","result":{"ok":true,"data":{"done":true},"meta":{"durationMs":0,"operationId":"op-b"}}})");
  // Both cancels ended with their requests.
  EXPECT_EQ(core.Control.KeptCancelId(), u"");
  core.PipeHandle.Close();
}

}  // namespace
}  // namespace app
