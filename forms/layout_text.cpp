/*
 * Converts a FormLayout to tab-separated lines and back. The writer emits a header line with the
 * stamp and source, then the form, its sections, its controls and a closing line that repeats the
 * control count. Escaping removes tabs and line breaks from text fields, so the parser can split
 * lines and fields first and unescape afterwards. The field parsers share a flag that they only
 * ever lower, which lets a run of fields be read and checked once. The parser fills a local layout
 * and hands it over only after the closing line has matched.
 */
#include "forms/layout_text.h"

#include <vector>

#include "automation/conv.h"
#include "automation/text.h"

namespace forms {

namespace {

constexpr std::u16string_view kMarker = u"QDLAYOUT";
// The parser refuses any other version. Raise it when the order, number or meaning of fields
// changes, so that files in the old form become misses instead of being misread.
constexpr std::u16string_view kVersion = u"1";
constexpr std::u16string_view kLineEnd = u"\r\n";

// Returns at least one part, so callers may read the first without a check; empty text gives one
// empty part, and two separators in a row give an empty part between them. The parts are views
// into text, which must outlive them unchanged.
std::vector<std::u16string_view> Split(std::u16string_view text, char16_t sep) {
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(sep, start);
    if (at == std::u16string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Each field writes its tab in front of itself, so a line of n fields splits into n + 1 parts with
// the tag first. The nine fields of FORM are therefore checked as ten parts. The writer appends to
// the caller's string and holds only a reference to it.
class LineWriter {
 public:
  explicit LineWriter(std::u16string& out) : out_(out) {}
  LineWriter& Tag(std::u16string_view tag) {
    out_ += tag;
    return *this;
  }
  // Text is the only kind that needs escaping; numbers and flags cannot contain a tab or a line
  // break.
  LineWriter& Text(std::u16string_view v) { return Field(EscapeLayoutField(v)); }
  LineWriter& Int(int32_t v) { return Field(rt::IntToText(v)); }
  LineWriter& Flag(bool v) { return Field(FormatLayoutFlag(v)); }
  void End() { out_ += kLineEnd; }

 private:
  LineWriter& Field(std::u16string_view v) {
    out_ += u'\t';
    out_ += v;
    return *this;
  }
  std::u16string& out_;
};

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Only the field is upper-cased, so tag must be given in capitals or it will not match.
bool TagIs(std::u16string_view field, std::u16string_view tag) { return rt::UpperCase(field) == tag; }

// The positions mirror the order in which FormatLayoutText writes a CTL line, so both must change
// together. The caller has already checked for 26 parts and reads the last one, f[25], itself. A
// bad field lowers ok without stopping the rest, and the caller then drops the control.
void ReadControlFields(const std::vector<std::u16string_view>& f, LayoutControl& c, bool& ok) {
  c.CtlType = UnescapeLayoutField(f[1], ok);
  c.CtlName = UnescapeLayoutField(f[2], ok);
  c.Section = ParseLayoutInt(f[3], ok);
  c.LeftTw = ParseLayoutInt(f[4], ok);
  c.TopTw = ParseLayoutInt(f[5], ok);
  c.WidthTw = ParseLayoutInt(f[6], ok);
  c.HeightTw = ParseLayoutInt(f[7], ok);
  c.Caption = UnescapeLayoutField(f[8], ok);
  c.ControlSource = UnescapeLayoutField(f[9], ok);
  c.RowSource = UnescapeLayoutField(f[10], ok);
  c.BoundColumn = ParseLayoutInt(f[11], ok);
  c.ColumnWidths = UnescapeLayoutField(f[12], ok);
  c.ColumnCount = ParseLayoutInt(f[13], ok);
  c.SourceObject = UnescapeLayoutField(f[14], ok);
  c.LinkMaster = UnescapeLayoutField(f[15], ok);
  c.LinkChild = UnescapeLayoutField(f[16], ok);
  c.OnClick = UnescapeLayoutField(f[17], ok);
  c.ParentLabelOf = UnescapeLayoutField(f[18], ok);
  c.BackColor = ParseLayoutInt(f[19], ok);
  c.ForeColor = ParseLayoutInt(f[20], ok);
  c.FontName = UnescapeLayoutField(f[21], ok);
  c.FontSize = ParseLayoutInt(f[22], ok);
  c.FontBold = ParseLayoutFlag(f[23], ok);
  c.Visible = ParseLayoutFlag(f[24], ok);
}

}  // namespace

std::u16string EscapeLayoutField(std::u16string_view value) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(value.size());
  for (char16_t c : value) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\t': out += u"\\t"; break;
      case u'\r': out += u"\\r"; break;
      case u'\n': out += u"\\n"; break;
      default:
        if (c >= 32 && c <= 126) {
          out += c;
        } else {
          out += u"\\u";
          for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
        }
    }
  }
  return out;
}

// On a malformed escape it lowers ok and returns what was decoded so far, so the result counts
// only if ok is still true afterwards.
std::u16string UnescapeLayoutField(std::u16string_view value, bool& ok) {
  std::u16string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const char16_t c = value[i];
    if (c != u'\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= value.size()) {
      ok = false;
      return out;
    }
    // The letter's case is ignored, so \T reads as a tab and \U00e9 is accepted too.
    const char16_t e = rt::LowerChar(value[i + 1]);
    if (e == u'\\' || e == u't' || e == u'r' || e == u'n') {
      out += e == u'\\' ? u'\\' : e == u't' ? u'\t' : e == u'r' ? u'\r' : u'\n';
      i += 2;
    } else if (e == u'u') {
      if (i + 6 > value.size()) {
        ok = false;
        return out;
      }
      int code = 0;
      for (size_t k = i + 2; k < i + 6; ++k) {
        const int d = HexDigit(value[k]);
        if (d < 0) {
          ok = false;
          return out;
        }
        code = code * 16 + d;
      }
      out += static_cast<char16_t>(code);
      i += 6;
    } else {
      ok = false;
      return out;
    }
  }
  return out;
}

std::u16string FormatLayoutFlag(bool value) { return value ? u"1" : u"0"; }

// Accepts exactly "1" and "0"; an empty field or a word lowers ok and yields false.
bool ParseLayoutFlag(std::u16string_view value, bool& ok) {
  if (value == u"1") return true;
  if (value != u"0") ok = false;
  return false;
}

int32_t ParseLayoutInt(std::u16string_view value, bool& ok) {
  const bool negative = !value.empty() && value[0] == u'-';
  const std::u16string_view digits = negative ? value.substr(1) : value;
  // Ten digits are enough for any int32_t and keep v at or below 9999999999, so the 64-bit sum
  // below cannot overflow. Leading zeros count towards the ten.
  if (digits.empty() || digits.size() > 10) {
    ok = false;
    return 0;
  }
  int64_t v = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') {
      ok = false;
      return 0;
    }
    v = v * 10 + (c - u'0');
  }
  if (negative) v = -v;
  // Checked after the sign is applied, so "-2147483648" passes while "2147483648" is refused.
  if (v < INT32_MIN || v > INT32_MAX) {
    ok = false;
    return 0;
  }
  return static_cast<int32_t>(v);
}

std::u16string FormatLayoutText(const FormLayout& layout, std::u16string_view stamp, std::u16string_view defaultedText) {
  // Takes the form JoinDefaultedProps produces: piece 0 belongs to the form and piece i + 1 to
  // control i. Splitting here puts each list on the line of its owner.
  const std::vector<std::u16string_view> pieces =
      defaultedText.empty() ? std::vector<std::u16string_view>{} : Split(defaultedText, u'\n');
  std::u16string out;
  LineWriter w(out);
  out += kMarker;
  out += u'\t';
  out += kVersion;
  w.Text(stamp).Text(layout.LayoutSource).End();
  w.Tag(u"FORM")
      .Text(layout.FormName)
      .Text(layout.RecordSource)
      .Int(layout.DefaultView)
      .Flag(layout.RecordSelectors)
      .Flag(layout.NavigationButtons)
      .Flag(layout.AllowAdditions)
      .Int(layout.FormWidthTw)
      .Int(layout.ControlCount)
      .Text(pieces.empty() ? std::u16string_view{} : pieces[0])
      .End();
  for (int i = 0; i < kSectionSlots; ++i)
    w.Tag(u"SECTION")
        .Int(i)
        .Flag(layout.SectionPresent[i])
        .Int(layout.SectionHeightTw[i])
        .Int(layout.SectionBackColor[i])
        .End();
  // Controls must hold at least ControlCount elements. A control beyond the last piece gets an
  // empty list.
  for (int32_t i = 0; i < layout.ControlCount; ++i) {
    const LayoutControl& c = layout.Controls[i];
    const size_t piece = static_cast<size_t>(i) + 1;
    w.Tag(u"CTL")
        .Text(c.CtlType)
        .Text(c.CtlName)
        .Int(c.Section)
        .Int(c.LeftTw)
        .Int(c.TopTw)
        .Int(c.WidthTw)
        .Int(c.HeightTw)
        .Text(c.Caption)
        .Text(c.ControlSource)
        .Text(c.RowSource)
        .Int(c.BoundColumn)
        .Text(c.ColumnWidths)
        .Int(c.ColumnCount)
        .Text(c.SourceObject)
        .Text(c.LinkMaster)
        .Text(c.LinkChild)
        .Text(c.OnClick)
        .Text(c.ParentLabelOf)
        .Int(c.BackColor)
        .Int(c.ForeColor)
        .Text(c.FontName)
        .Int(c.FontSize)
        .Flag(c.FontBold)
        .Flag(c.Visible)
        .Text(piece < pieces.size() ? pieces[piece] : std::u16string_view{})
        .End();
  }
  // The repeated count lets the parser notice a text that was cut short or lost control lines.
  w.Tag(u"END").Int(layout.ControlCount).End();
  return out;
}

bool ParseLayoutText(std::u16string_view text, std::u16string_view expectedStamp, FormLayout& layout,
                     std::u16string& source, std::u16string& defaultedText) {
  source.clear();
  defaultedText.clear();
  bool ok = true;
  std::u16string lines;
  lines.reserve(text.size());
  // Dropping every CR lets both CRLF and bare LF files split on LF. No data is lost, since a CR
  // inside a value is stored as an escape.
  for (char16_t c : text)
    if (c != u'\r') lines += c;
  // The pieces point into lines, which must stay unchanged until parsing ends.
  const std::vector<std::u16string_view> pieces = Split(lines, u'\n');
  const size_t n = pieces.size();
  if (n < 8) return false;
  const std::vector<std::u16string_view> header = Split(pieces[0], u'\t');
  if (header.size() != 4 || !TagIs(header[0], kMarker) || !TagIs(header[1], kVersion)) return false;
  const std::u16string stamp = UnescapeLayoutField(header[2], ok);
  // Checked before the body, so a file with another stamp is refused without parsing its form and
  // control lines.
  if (!ok || !rt::TextEquals(stamp, expectedStamp)) return false;
  const std::u16string src = UnescapeLayoutField(header[3], ok);
  if (!ok) return false;

  FormLayout work;
  ResetFormLayout(work, u"");
  bool haveForm = false, haveEnd = false;
  int32_t expected = 0, read = 0;
  std::u16string defaulted;
  for (size_t p = 1; p < n; ++p) {
    // The line end after the last line leaves an empty piece, which must not count as content
    // after END.
    if (pieces[p].empty()) continue;
    if (haveEnd) return false;
    const std::vector<std::u16string_view> f = Split(pieces[p], u'\t');
    if (TagIs(f[0], u"FORM")) {
      if (haveForm || f.size() != 10) return false;
      work.FormName = UnescapeLayoutField(f[1], ok);
      work.RecordSource = UnescapeLayoutField(f[2], ok);
      work.DefaultView = ParseLayoutInt(f[3], ok);
      work.RecordSelectors = ParseLayoutFlag(f[4], ok);
      work.NavigationButtons = ParseLayoutFlag(f[5], ok);
      work.AllowAdditions = ParseLayoutFlag(f[6], ok);
      work.FormWidthTw = ParseLayoutInt(f[7], ok);
      expected = ParseLayoutInt(f[8], ok);
      defaulted = UnescapeLayoutField(f[9], ok);
      // Each control needs a line of its own, so a count above the number of lines is wrong.
      // Refusing it here keeps a damaged value such as 2000000000 from sizing the vector below.
      if (!ok || expected < 0 || static_cast<size_t>(expected) > n) return false;
      work.Controls.assign(static_cast<size_t>(expected), LayoutControl{});
      work.ControlCount = expected;
      haveForm = true;
    } else if (TagIs(f[0], u"SECTION")) {
      if (f.size() != 5) return false;
      const int32_t i = ParseLayoutInt(f[1], ok);
      // Guards the array writes that follow. A repeated index overwrites the earlier line's
      // values.
      if (!ok || i < 0 || i > 4) return false;
      work.SectionPresent[i] = ParseLayoutFlag(f[2], ok);
      work.SectionHeightTw[i] = ParseLayoutInt(f[3], ok);
      work.SectionBackColor[i] = ParseLayoutInt(f[4], ok);
    } else if (TagIs(f[0], u"CTL")) {
      // FORM must come first because it sizes Controls, and the test on read keeps the store below
      // within that size. The 26 parts are the tag, 24 control fields and the defaulted list.
      if (!haveForm || read >= expected || f.size() != 26) return false;
      LayoutControl c;
      ReadControlFields(f, c, ok);
      // One LF before each control's list rebuilds the joined text that RestoreDefaultedProps
      // splits.
      defaulted += u'\n';
      defaulted += UnescapeLayoutField(f[25], ok);
      if (!ok) return false;
      work.Controls[read++] = std::move(c);
    } else if (TagIs(f[0], u"END")) {
      if (!haveForm || f.size() != 2) return false;
      const int32_t v = ParseLayoutInt(f[1], ok);
      // Three numbers must agree: the count in FORM, the count in END and the control lines read.
      // With 3 announced and 2 read, the text is refused.
      if (!ok || v != expected || read != expected) return false;
      haveEnd = true;
    } else {
      return false;
    }
    // Catches a bad field in a branch that does not test ok after its last read, such as the
    // heights and colors of SECTION.
    if (!ok) return false;
  }
  if (!haveEnd) return false;
  // From here on nothing can be refused, so the outputs are set together; on a false return layout
  // is untouched and the two strings are empty.
  work.LayoutSource = src;
  layout = std::move(work);
  source = src;
  defaultedText = std::move(defaulted);
  return true;
}

}  // namespace forms
