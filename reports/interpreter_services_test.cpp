/*
 * Evaluates CreateQRCode as interpreted code, in a session that was lent the writer and in one
 * that was not. The first writes a file, the second must raise an error.
 */
#include "reports/interpreter_services.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "reports/reports_test_util.h"
#include "vba/eval/expression_tree.h"
#include "vba/exec/interpreter_session.h"

namespace reports {
namespace {

using namespace reports::testing;

TEST(InterpreterServices, CreateQrCodeOfInterpretedCodeWritesTheBitmap) {
  vba::InterpreterSession session;
  LendInterpreterServices(session);
  MemoryDir dir;
  const std::string path = dir / "code.bmp";
  const rt::Variant written = vba::EvalExpr(session, u"CreateQRCode(\"hello\", \"" + rt::U(path) + u"\", 2.5, \"h\")");
  ASSERT_TRUE(written.isBoolean());
  EXPECT_TRUE(written.boolean());
  // A bitmap file starts with the letters BM.
  EXPECT_EQ(ReadFile(path).substr(0, 2), "BM");
  // Null counts as empty text, and the writer's own error number and source reach the caller
  // through the interpreter.
  ExpectError([&] { vba::EvalExpr(session, u"CreateQRCode(Null, \"x.bmp\")"); }, rt::OnBase(1000), u"QrCodeLib.CreateQRCode",
              u"Text is empty.");
  // A session it was not lent to has none.
  vba::InterpreterSession other;
  ExpectError([&] { vba::EvalExpr(other, u"CreateQRCode(\"hello\", \"x.bmp\")"); }, 5, u"VbaInterpreter",
              u"CreateQRCode is not available: this session has no QR code writer.");
}

}  // namespace
}  // namespace reports
