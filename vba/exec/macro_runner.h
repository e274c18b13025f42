// The macro runner: runs a macro stored in the database's MSysAccessStorage
// (folder "Scripts": its DirData directory and the macro's Blob, a
// UserInterfaceMacro XML document), each Action element in document order,
// through the DoCmd object, the native message box or the procedure
// runner. A name that is no stored macro runs as one plain action line
// ("OpenForm Orders"). No error of a macro reaches interpreted code.
//
// The runner does not evaluate conditions: a macro that holds conditional
// blocks, sub-macros or groups is refused as a whole (False, with a line in
// the run's debug log) rather than run with every branch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "automation/variant.h"

namespace vba {

// True when a stored macro was walked to its end or a plain action line ran.
bool RunMacro(const rt::ObjectPtr& db, std::u16string_view name);

// The macro document of the stored macro, or empty.
std::u16string LoadMacroXml(const rt::ObjectPtr& db, std::u16string_view name);
// The folder number stored with the name in the DirData stream, or -1.
int32_t FindMacroId(std::span<const uint8_t> dirData, std::u16string_view name);
// The macro document cut from the blob's UTF-16 text, or empty.
std::u16string DecodeMacroBlob(std::span<const uint8_t> blob);
// Runs every action; False when the document holds what the runner cannot
// evaluate, or when the walk itself failed.
bool WalkMacroXml(std::u16string_view xml);
// The value of the named argument of an action, entities decoded; empty when
// missing.
std::u16string GetMacroArgument(std::u16string_view actionXml, std::u16string_view argumentName);
void RunMacroXmlAction(std::u16string_view actionName, std::u16string_view actionXml);
bool IsMacroActionWord(std::u16string_view word);
void RunMacroLine(std::u16string_view word, std::u16string_view argumentText);

// &amp; &lt; &gt; &quot; &apos; and numeric character references decoded;
// anything else is kept as written.
std::u16string DecodeXmlEntities(std::u16string_view text);

}  // namespace vba
