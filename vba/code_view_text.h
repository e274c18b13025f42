// The text the classic window's code view shows for a module: its source
// from the module stores without the attribute lines, and the object and
// procedure of its first Sub or Function for the view's two selection boxes.
#pragma once

#include <string>
#include <string_view>

#include "vba/classic_link.h"

namespace objects {
class Database;
}  // namespace objects

namespace vba {

inline constexpr char16_t kGeneralObject[] = u"(General)";
inline constexpr char16_t kDeclarationsProcedure[] = u"(Declarations)";

// The source found under the name (then in the catalog, loaded under the link, then, for a name
// that begins with "MOD_", under the rest and under "Form_" + the rest),
// without "Attribute " lines and leading blank lines. Empty, with the
// neutral pair "(General)" and "(Declarations)", when there is none or db
// is null.
std::u16string BuildCodeViewText(const ClassicWindowLink& link, objects::Database* db, std::u16string_view moduleName,
                                 std::u16string& objectName, std::u16string& procedureName);

}  // namespace vba
