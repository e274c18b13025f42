// The macro runner: runs a macro stored in the database's MSysAccessStorage
// (folder "Scripts": its DirData directory and the macro's Blob, a
// UserInterfaceMacro XML document) through the DoCmd object, the message
// box (the host's while the core runs code for it, else the platform's) or
// the procedure runner. A name that is no stored macro runs as one plain
// action line ("OpenForm Orders").
//
// The document is read as the tree it is: a Statements list runs its
// Actions in order; a ConditionalBlock (If, ElseIf, Else) runs the
// statements of the first branch whose Condition the interpreter's
// evaluator finds true; a Group runs its statements; a Comment does
// nothing; a SubMacro runs only when it is asked for by name
// ("Macro.SubMacro"), and a macro run by its own name runs the statements
// before its first sub-macro. A StopMacro action ends the run.
//
// Nothing fails silently: an action that fails ends the macro with its
// error, an action or element the runner does not carry out raises an error
// that names it, and so does a name that is neither a stored macro nor an
// action line. The errors reach the code that ran the macro.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/variant.h"

namespace vba {

struct InterpreterScopes;

// Runs the stored macro (or sub-macro, "Macro.Sub") or the plain action
// line for the run of the scopes (its session's DoCmd, dialogs and
// TempVars; conditions and RunCode in its current frame); true when it ran
// to its end or a StopMacro. Errors are raised.
bool RunMacro(InterpreterScopes& run, const rt::ObjectPtr& db, std::u16string_view name);

// The macro document of the stored macro, or empty.
std::u16string LoadMacroXml(const rt::ObjectPtr& db, std::u16string_view name);
// The folder number stored with the name in the DirData stream, or -1.
int32_t FindMacroId(std::span<const uint8_t> dirData, std::u16string_view name);
// The macro document cut from the blob's UTF-16 text, or empty.
std::u16string DecodeMacroBlob(std::span<const uint8_t> blob);

// One element of a macro document: its name without a namespace prefix,
// its attributes and its text, entities decoded.
struct MacroElement {
  std::u16string name;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  std::u16string text;
  std::vector<MacroElement> children;
  // The attribute's value (name compared ignoring case), or empty.
  std::u16string Attribute(std::u16string_view attribute) const;
};
// The elements of the document (the prolog and comments left out).
std::vector<MacroElement> ParseMacroXml(std::u16string_view xml);

// Runs the macro document: the sub-macro of that name, or (empty) the
// macro's own statements. macroName names the macro in errors.
void RunMacroXml(InterpreterScopes& run, std::u16string_view xml, std::u16string_view macroName,
                 std::u16string_view subMacro);

// The value of the named Argument of an action element's text, trimmed and
// entities decoded; empty when it is missing or self-closed.
std::u16string GetMacroArgument(std::u16string_view actionXml, std::u16string_view argumentName);
bool IsMacroActionWord(std::u16string_view word);
void RunMacroLine(InterpreterScopes& run, std::u16string_view word, std::u16string_view argumentText);

// &amp; &lt; &gt; &quot; &apos; and numeric character references decoded;
// anything else is kept as written.
std::u16string DecodeXmlEntities(std::u16string_view text);

}  // namespace vba
