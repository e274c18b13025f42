/*
 * Turns a module name into display text and the names for the view's two boxes. BuildCodeViewText
 * sets the neutral pair, gets the source from FindCodeViewSource and then walks it line by line in
 * one pass, filtering the text and handing lines to ReadProcedureHeader until one of them replaces
 * the pair. Since the pair is set before the first early return, callers get usable names even
 * when the text is empty.
 */
#include "vba/code_view_text.h"

#include "automation/text.h"
#include "engine/objects/database.h"
#include "vba/object_catalog.h"
#include "vba/project_reader.h"

namespace vba {

namespace {

std::u16string FindCodeViewSource(const ClassicWindowLink& link, objects::Database* db, std::u16string_view moduleName) {
  std::u16string source = GetModuleSource(db, moduleName);
  // A source that is blank after trimming counts as not found, so the search moves on.
  if (!rt::Trim(source).empty()) return source;
  std::u16string sourceName, message;
  source = LoadObjectDefinition(link, db, u"MODULE", moduleName, sourceName, message);
  if (!rt::Trim(source).empty()) return source;
  // The prefix matches in any case and is cut from the name as given: "mod_Orders" tries "Orders",
  // then "Form_Orders".
  if (rt::UpperCase(moduleName).starts_with(u"MOD_")) {
    const std::u16string rest(moduleName.substr(4));
    for (const std::u16string& name : {rest, u"Form_" + rest}) {
      source = GetModuleSource(db, name);
      if (!rt::Trim(source).empty()) return source;
    }
  }
  return {};
}

// The object and procedure named by a Sub or Function header line, or false.
bool ReadProcedureHeader(std::u16string_view line, std::u16string& objectName, std::u16string& procedureName) {
  static constexpr const char16_t* kPrefixes[] = {u"SUB ",      u"PUBLIC SUB ",      u"PRIVATE SUB ",
                                                  u"FUNCTION ", u"PUBLIC FUNCTION ", u"PRIVATE FUNCTION "};
  const std::u16string trimmed = rt::Trim(line);
  // Only the match uses the upper-case copy; names are cut from trimmed and so keep their written
  // case.
  const std::u16string upper = rt::UpperCase(trimmed);
  for (const char16_t* prefix : kPrefixes) {
    const std::u16string_view p(prefix);
    if (!upper.starts_with(p)) continue;
    std::u16string name = rt::Trim(std::u16string_view(trimmed).substr(p.size()));
    const size_t paren = name.find(u'(');
    if (paren != std::u16string::npos && paren > 0) name.resize(paren);
    // The first underscore splits the name: "cmdOk_Click" gives "cmdOk" and "Click", "A_B_C" gives
    // "A" and "B_C".
    const size_t underscore = name.find(u'_');
    if (underscore != std::u16string::npos && underscore > 0) {
      objectName = name.substr(0, underscore);
      procedureName = name.substr(underscore + 1);
    } else {
      objectName = kGeneralObject;
      procedureName = name;
    }
    return true;
  }
  return false;
}

}  // namespace

std::u16string BuildCodeViewText(const ClassicWindowLink& link, objects::Database* db, std::u16string_view moduleName,
                                 std::u16string& objectName, std::u16string& procedureName) {
  objectName = kGeneralObject;
  procedureName = kDeclarationsProcedure;
  if (!db || rt::Trim(moduleName).empty()) return {};
  const std::u16string source = FindCodeViewSource(link, db, moduleName);
  if (source.empty()) return {};

  std::u16string text;
  bool started = false;
  size_t start = 0;
  for (;;) {
    size_t end = source.find(u"\r\n", start);
    const bool last = end == std::u16string::npos;
    if (last) end = source.size();
    const std::u16string_view line = std::u16string_view(source).substr(start, end - start);
    if (!rt::UpperCase(rt::Trim(line)).starts_with(u"ATTRIBUTE ")) {
      if (started || !rt::Trim(line).empty()) {
        // The break goes before a line, so none is added after the last.
        if (started) text += u"\r\n";
        text += line;
        started = true;
      }
      if (rt::TextEquals(procedureName, kDeclarationsProcedure))
        ReadProcedureHeader(line, objectName, procedureName);
    }
    if (last) break;
    start = end + 2;
  }
  return text;
}

}  // namespace vba
