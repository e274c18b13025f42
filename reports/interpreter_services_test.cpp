#include "reports/interpreter_services.h"

#include <gtest/gtest.h>

#include "automation/error.h"
#include "reports/reports_test_util.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/qr_code_writer.h"

namespace reports {
namespace {

using namespace reports::testing;

TEST(InterpreterServices, CreateQrCodeOfInterpretedCodeWritesTheBitmap) {
  InstallInterpreterServices();
  MemoryDir dir;
  const std::string path = dir / "code.bmp";
  const rt::Variant written = vba::EvalExpr(u"CreateQRCode(\"hello\", \"" + rt::U(path) + u"\", 2.5, \"h\")");
  ASSERT_TRUE(written.isBoolean());
  EXPECT_TRUE(written.boolean());
  EXPECT_EQ(ReadFile(path).substr(0, 2), "BM");
  ExpectError([] { vba::EvalExpr(u"CreateQRCode(Null, \"x.bmp\")"); }, rt::OnBase(1000), u"QrCodeLib.CreateQRCode",
              u"Text is empty.");
  vba::InstallQrCodeWriter(nullptr);
}

}  // namespace
}  // namespace reports
