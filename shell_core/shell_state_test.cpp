// The module stores reach the classic window through the link of the
// session they are handed: a window's design refusal and its active module
// serve only the session under it, and the window takes back what it lent
// when it goes while the role's form-design reader stays.
#include "shell_core/shell_state.h"

#include <gtest/gtest.h>

#include "reports/reports_test_util.h"
#include "vba/module_saving.h"
#include "vba/object_catalog.h"
#include "vba/session.h"

namespace classic {
namespace {

using reports::testing::ReportDb;

bool NoStoredDesign(objects::Database*, const std::u16string&, vba::StoredFormDesign&) { return false; }

TEST(ShellStateLink, TheWindowsLinkServesOnlyItsSession) {
  ReportDb fileA({u"CREATE TABLE A (ID LONG)"}, "link_a.accdb");
  ReportDb fileB({u"CREATE TABLE B (ID LONG)"}, "link_b.accdb");
  vba::Session windowed, plain;
  windowed.classicLink.formDesignReader = &NoStoredDesign;
  std::u16string message;
  {
    ShellState shell(windowed);
    ASSERT_TRUE(OpenDatabaseFile(shell, fileA.path, message)) << rt::Utf16ToUtf8(message);
    ASSERT_TRUE(reports::OpenDatabaseFile(plain, fileB.path, message)) << rt::Utf16ToUtf8(message);

    // Saved and loaded under the plain session: the window sees none of it.
    ASSERT_TRUE(vba::SaveVbaModule(plain.classicLink, plain.Database().get(), u"Tools", u"Sub T()\r\nEnd Sub", message))
        << rt::Utf16ToUtf8(message);
    std::u16string source;
    EXPECT_EQ(vba::LoadObjectDefinition(plain.classicLink, plain.Database().get(), u"MODULE", u"Tools", source, message),
              u"Sub T()\r\nEnd Sub");
    EXPECT_TRUE(shell.activeModuleName.empty());

    // Under the window's session the load makes the module the window's.
    ASSERT_TRUE(vba::SaveVbaModule(windowed.classicLink, shell.Database().get(), u"Util", u"Sub U()\r\nEnd Sub", message))
        << rt::Utf16ToUtf8(message);
    vba::LoadObjectDefinition(windowed.classicLink, shell.Database().get(), u"MODULE", u"Util", source, message);
    EXPECT_EQ(shell.activeModuleName, u"Util");

    // The window's design lock refuses its session's saves only.
    shell.designLocked = true;
    EXPECT_FALSE(vba::SaveVbaModule(windowed.classicLink, shell.Database().get(), u"Util", u"x", message));
    EXPECT_EQ(rt::Utf16ToUtf8(message), "Design access denied: Cannot modify VBA code in compiled applications.");
    EXPECT_TRUE(vba::SaveVbaModule(plain.classicLink, plain.Database().get(), u"Tools", u"Sub T2()\r\nEnd Sub", message))
        << rt::Utf16ToUtf8(message);
    CloseDatabase(shell);
    reports::CloseDatabase(plain);
  }
  EXPECT_FALSE(windowed.classicLink.designLocked);
  EXPECT_FALSE(windowed.classicLink.setActiveForm);
  EXPECT_FALSE(windowed.classicLink.setActiveModule);
  EXPECT_EQ(windowed.classicLink.formDesignReader, &NoStoredDesign);
}

}  // namespace
}  // namespace classic
