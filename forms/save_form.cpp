/*
 * Carries out the Save Form command as separate attempts on the record, the module and the design,
 * in that order. Each attempt leaves a flag or an error text in the outcome, and a failure does
 * not keep the next one from running. The last block condenses these fields into one status line
 * and one message.
 */
#include "forms/save_form.h"

#include "automation/text.h"
#include "forms/blob_save.h"
#include "forms/form_json.h"
#include "vba/module_saving.h"
#include "vba/session.h"

namespace forms {

SaveFormOutcome SaveFormCommand(vba::Session& session, const SaveFormRequest& r) {
  SaveFormOutcome out;
  std::u16string name = rt::Trim(r.activeFormName);
  if (name.empty()) name = rt::Trim(r.currentObjectName);
  // "[FORM] " is 7 characters long, so "[Form] Orders" yields "Orders".
  if (name.empty() && rt::UpperCase(r.selectedObjectListEntry.substr(0, 7)) == u"[FORM] ")
    name = rt::Trim(r.selectedObjectListEntry.substr(7));
  if (name.empty()) {
    out.message = u"No active Form is open to save.";
    out.title = u"Save Form";
    return out;
  }
  out.formName = name;

  if (r.viewMode == 10 && r.saveRecord) {
    // A save that raises is reported as the save's error: it must not end
    // in "saved successfully!" when nothing else was saved.
    try {
      out.recordSaved = r.saveRecord();
    } catch (const rt::Error& e) {
      out.recordError = e.description;
    } catch (const std::exception& e) {
      out.recordError = rt::Utf8ToUtf16(e.what());
    }
  }

  const std::u16string code = rt::Trim(r.codeWindowText);
  // A module that holds nothing but the Option line counts as empty and is not saved. The trimmed
  // copy serves this test only; the save gets the text as typed.
  if (!code.empty() && !rt::TextEquals(code, u"Option Compare Database")) {
    if (vba::SaveVbaModule(session.classicLink, session.Database().get(), u"Form_" + name, r.codeWindowText, out.moduleError)) {
      out.moduleSaved = true;
      out.moduleError.clear();
      if (r.openFormViewAndLoad) r.openFormViewAndLoad(name);
    }
  }

  if (r.formLayoutLoaded && r.currentFormLayout && (r.viewMode == 6 || r.viewMode == 3)) {
    std::u16string appError, blobError;
    // The Blob is written only when the application object could not be saved.
    if (SaveCurrentFormAppObject(session, name, *r.currentFormLayout, appError)) {
      out.designSaved = true;
    } else if (WriteFormBlobChanges(session, name, *r.currentFormLayout, blobError)) {
      out.designSaved = true;
    } else {
      out.designError = blobError.empty() ? appError : blobError;
    }
  }

  // One success is enough for the success message; errors of the other attempts then remain only
  // in their own fields.
  if (out.recordSaved || out.moduleSaved || out.designSaved) {
    out.statusLine = u"Form [" + name + u"] saved directly to database.";
    out.message = u"Form [" + name + u"] changes saved successfully!";
    out.title = u"Save Form";
  } else if (!out.recordError.empty() || !out.moduleError.empty() || !out.designError.empty()) {
    // When several attempts failed, the first in saving order is shown.
    const std::u16string& error = !out.recordError.empty()   ? out.recordError
                                  : !out.moduleError.empty() ? out.moduleError
                                                             : out.designError;
    out.statusLine = u"Form Save Error: " + error;
    out.message = u"Error saving Form [" + name + u"]: " + error;
    out.title = u"Save Form Error";
    out.icon = SaveFormIcon::Exclamation;
  } else {
    out.statusLine = u"Form [" + name + u"] is up to date.";
    out.message = u"Form [" + name + u"] saved successfully!";
    out.title = u"Save Form";
  }
  return out;
}

}  // namespace forms
