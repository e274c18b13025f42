/*
 * Implements the dialog service with modal Qt dialogs, each blocking its caller until the user
 * closes it. Texts are converted from UTF-16 on the way in and back on the way out, and button
 * codes are mapped to Qt's and back through the same function. A dismissed dialog has its own
 * result: the style's dismiss answer, nullopt, or an empty path.
 */
#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace ui {

namespace {

QString Q(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

// Finds only widgets of this process; with 0 or an unknown handle the result is null and the
// dialog opens without a parent.
QWidget* OwnerWidget(uintptr_t handle) {
  if (handle == 0) return nullptr;
  return QWidget::find(static_cast<WId>(handle));
}

QMessageBox::StandardButton ToQt(int32_t code) {
  switch (code) {
    case answer::kOk: return QMessageBox::Ok;
    case answer::kCancel: return QMessageBox::Cancel;
    case answer::kAbort: return QMessageBox::Abort;
    case answer::kRetry: return QMessageBox::Retry;
    case answer::kIgnore: return QMessageBox::Ignore;
    case answer::kYes: return QMessageBox::Yes;
    case answer::kNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

std::u16string QtNameFilter(const FileFilter& filter) {
  QString desc = Q(filter.description).trimmed();
  // Cuts a closing bracketed part, as the globs are appended in brackets below: "CSV Files
  // (*.csv)" shrinks to "CSV Files" and regains "(*.csv)" from the pattern.
  if (desc.endsWith(u')')) {
    qsizetype open = desc.lastIndexOf(u'(');
    if (open >= 0) desc = desc.left(open).trimmed();
  }
  // Qt separates globs by blanks, not semicolons; skipping empty parts lets a trailing semicolon
  // pass without adding an empty glob.
  QStringList globs = Q(filter.pattern).split(u';', Qt::SkipEmptyParts);
  for (QString& g : globs) g = g.trimmed();
  return (desc + QStringLiteral(" (") + globs.join(u' ') + QStringLiteral(")")).toStdU16String();
}

int32_t QtDialogs::ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) {
  MessageBoxStyle s = DecodeMessageBoxStyle(style);
  QMessageBox box(ToQt(s.icon), Q(title), Q(prompt), QMessageBox::NoButton, OwnerWidget(owner_));
  // The buttons must be in the box before the next two calls, which refer to buttons it already
  // holds.
  for (int32_t code : s.buttons) box.addButton(ToQt(code));
  box.setDefaultButton(ToQt(s.DefaultAnswer()));
  // Escape or closing the window then counts as the style's dismiss answer, even where Qt would
  // find no cancelling button itself, as with Yes and No.
  box.setEscapeButton(box.button(ToQt(s.DismissAnswer())));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return s.DismissAnswer();
  QMessageBox::StandardButton which = box.standardButton(clicked);
  // Searching the style's own codes means that only an answer belonging to this box is returned.
  for (int32_t code : s.buttons)
    if (ToQt(code) == which) return code;
  return s.DismissAnswer();
}

std::optional<std::u16string> QtDialogs::ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                                      std::u16string_view defaultText) {
  bool ok = false;
  QString text =
      QInputDialog::getText(OwnerWidget(owner_), Q(title), Q(prompt), QLineEdit::Normal, Q(defaultText), &ok);
  // The flag separates cancelling from confirming an empty text, which is returned as an empty
  // string.
  if (!ok) return std::nullopt;
  return text.toStdU16String();
}

std::optional<std::u16string> QtDialogs::ShowPasswordBox(std::u16string_view prompt, std::u16string_view title) {
  bool ok = false;
  // Password mode masks what is typed, and the field starts empty.
  QString text = QInputDialog::getText(OwnerWidget(owner_), Q(title), Q(prompt), QLineEdit::Password, QString(), &ok);
  if (!ok) return std::nullopt;
  return text.toStdU16String();
}

std::u16string QtDialogs::PickFile(const FileDialogRequest& request) {
  // An owner named in the request takes precedence over the service's own.
  QWidget* owner = OwnerWidget(request.owner != 0 ? request.owner : owner_);
  QFileDialog dlg(owner, Q(request.title));
  QStringList filters;
  for (const FileFilter& f : request.filters) filters << Q(QtNameFilter(f));
  dlg.setNameFilters(filters);
  if (!filters.isEmpty()) dlg.selectNameFilter(filters.front());
  // Qt adds this extension to a typed name that has none.
  dlg.setDefaultSuffix(Q(request.defaultExtension));
  if (request.save) {
    // The folder of the chosen name must exist; replacing a file is asked.
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Saving must accept names that do not exist yet, while opening insists on an existing file.
    dlg.setFileMode(QFileDialog::AnyFile);
  } else {
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
  }
  // Cancelling gives an empty path, so callers test for that before using the result.
  if (dlg.exec() != QDialog::Accepted) return {};
  QStringList chosen = dlg.selectedFiles();
  if (chosen.isEmpty()) return {};
  return chosen.front().toStdU16String();
}

}  // namespace ui
