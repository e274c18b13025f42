/*
 * Wraps a QTextEdit so that it can be driven by typed methods or by member name. Invoke converts
 * the arguments and forwards to the same getters and setters that C++ callers use. No text or
 * selection is kept here: each call reads or changes the Qt control, reached through a guarded
 * pointer, and raises an error once that control is gone. Because setting the start empties the
 * selection, callers set SelStart before SelLength.
 */
#include "ui/text_box_control.h"

#include <QColor>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace ui {

struct TextBoxControl::Control {
  QPointer<QTextEdit> edit;  // null once deleted by its parent
  bool owned = false;        // deleted with this object
};

namespace {

[[noreturn]] void RaiseInvalidValue(std::u16string_view member) {
  rt::Raise(380, u"TextBox." + std::u16string(member), u"Invalid property value");
}

}  // namespace

TextBoxControl::TextBoxControl(bool rich, QWidget* parent) : rich_(rich), control_(std::make_unique<Control>()) {
  control_->edit = new QTextEdit(parent);
  // Pasted or dropped text arrives without its formatting; colours set through a cursor still
  // work.
  control_->edit->setAcceptRichText(false);
  control_->owned = parent == nullptr;
}

TextBoxControl::~TextBoxControl() {
  // The guarded pointer reads null if Qt has already deleted the control, and deleting null does
  // nothing.
  if (control_->owned) delete control_->edit.data();
}

QTextEdit* TextBoxControl::Widget() const { return control_->edit.data(); }

namespace {

QTextEdit& Edit(QTextEdit* e) {
  if (!e) rt::Raise(91, u"TextBox");  // the control is gone
  return *e;
}

int32_t TextLength(QTextEdit& e) {
  // The document ends with one paragraph mark that is not part of the text.
  return static_cast<int32_t>(e.document()->characterCount() - 1);
}

}  // namespace

std::u16string TextBoxControl::Text() const {
  QString raw = Edit(Widget()).document()->toRawText();
  // Qt marks paragraph and line breaks with separators of one code unit each. Replacing them one
  // for one keeps offsets into this text equal to cursor positions.
  raw.replace(QChar::ParagraphSeparator, u'\n');
  raw.replace(QChar::LineSeparator, u'\n');
  return raw.toStdU16String();
}

void TextBoxControl::SetText(std::u16string_view text) {
  Edit(Widget()).setPlainText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

int32_t TextBoxControl::SelStart() const { return Edit(Widget()).textCursor().selectionStart(); }

void TextBoxControl::SetSelStart(int32_t start) {
  // Checked before the control is looked up, so a negative value raises 380 even when the control
  // is gone.
  if (start < 0) RaiseInvalidValue(u"SelStart");
  QTextEdit& e = Edit(Widget());
  QTextCursor c = e.textCursor();
  c.setPosition(std::min(start, TextLength(e)));
  // textCursor() returned a copy, so the move shows only once the copy is set back.
  e.setTextCursor(c);
}

int32_t TextBoxControl::SelLength() const {
  QTextCursor c = Edit(Widget()).textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TextBoxControl::SetSelLength(int32_t length) {
  if (length < 0) RaiseInvalidValue(u"SelLength");
  QTextEdit& e = Edit(Widget());
  QTextCursor c = e.textCursor();
  const int32_t start = c.selectionStart();
  c.setPosition(start);
  // With "ab\ncd", start 4 and length 100, min(100, 5 - 4) selects 1 character. Comparing with the
  // remaining length avoids the overflow that start + length could cause.
  c.setPosition(start + std::min(length, TextLength(e) - start), QTextCursor::KeepAnchor);
  e.setTextCursor(c);
}

int32_t TextBoxControl::SelColor() const {
  QTextEdit& e = Edit(Widget());
  // Qt reports the format of the character just before the cursor position, so a selection of
  // mixed colours gives one character's colour.
  const QTextCharFormat f = e.textCursor().charFormat();
  const QColor c = f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color()
                                                               : e.palette().color(QPalette::Text);
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

void TextBoxControl::SetSelColor(int32_t rgb) {
  QTextEdit& e = Edit(Widget());
  QTextCharFormat f;
  f.setForeground(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
  // Merging changes the foreground only and leaves other character formatting as it was.
  e.textCursor().mergeCharFormat(f);
}

rt::Variant TextBoxControl::Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) {
  using M = rt::DispatchTable<TextBoxControl>;
  static const M plain(u"Text", {
      M::Prop(u"Text", [](TextBoxControl& t, rt::Args) -> rt::Variant { return t.Text(); },
              [](TextBoxControl& t, rt::Args a) { t.SetText(rt::ToText(a.back().value())); }),
      M::Prop(u"SelStart", [](TextBoxControl& t, rt::Args) -> rt::Variant { return t.SelStart(); },
              [](TextBoxControl& t, rt::Args a) { t.SetSelStart(rt::ToLong(a.back().value())); }),
      M::Prop(u"SelLength", [](TextBoxControl& t, rt::Args) -> rt::Variant { return t.SelLength(); },
              [](TextBoxControl& t, rt::Args a) { t.SetSelLength(rt::ToLong(a.back().value())); }),
  });
  // SelColor exists on rich boxes only.
  if (rich_ && rt::UpperEquals(name, u"SelColor")) {
    if (kind == rt::CallKind::Let) {
      rt::NeedArgs(args, 1, u"TextBox.SelColor");
      SetSelColor(rt::ToLong(args.back().value()));
      return {};
    }
    if (kind == rt::CallKind::Get || kind == rt::CallKind::Method) return SelColor();
    rt::RaiseNoMember(*this);
  }
  // On a plain box SelColor ends up here as well, and the table has no entry for it.
  return plain.Invoke(*this, name, kind, args);
}

}  // namespace ui
