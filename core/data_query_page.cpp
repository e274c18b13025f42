// data.queryPage: one page of a table, a saved query or a SELECT text, with
// the columns, a row token per row and the key to resume after.
//
// Keyset paging resumes after the row whose key text equals "after"; when
// that row is gone (deleted since the page was read), the page starts at the
// row with the smallest key above it, so paging goes on instead of ending.
// The answer must fit in one frame: rows stop being added before the page
// would outgrow it, and hasMore tells the client to ask for the rest.
//
// Long scans look at the request's stop signal between rows, so an op.cancel
// for this operation (or the core's end) stops the scan there.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/core_state.h"
#include "app/core_control.h"
#include "app/errors.h"
#include "app/json_writer.h"
#include "app/pipe_frames.h"
#include "automation/conv.h"
#include "automation/date.h"
#include "automation/error.h"
#include "automation/text.h"
#include "core/attachment_columns.h"
#include "core/internal_tables.h"
#include "core/method_call.h"
#include "core/open_database.h"
#include "core/row_tokens.h"
#include "core/table_lookup.h"
#include "core/method_handlers.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"

namespace core {

namespace {

// Room kept in the frame for the envelope around the data and for the
// members after the rows.
constexpr size_t kEnvelopeReserve = 64 * 1024;

size_t Utf8Bound(std::u16string_view text) {
  size_t n = 0;
  for (char16_t c : text) n += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
  return n;
}

// The key text of a row: the value as text, Null as "".
std::u16string KeyText(objects::Field& field) { return rt::CStr(field.Value()); }

// The order of a key value against the anchor text: numbers and dates by
// value, texts as the catalog compares them.
int CompareKey(const rt::Variant& value, const std::u16string& anchor) {
  if (value.isNull() || value.isEmpty()) return -1;
  if (value.isDate()) {
    if (std::optional<double> d = rt::TryParseDate(anchor)) {
      const double v = rt::ToDouble(value);
      return v < *d ? -1 : v > *d ? 1 : 0;
    }
  } else if (!value.isString() && rt::IsNumeric(value)) {
    if (std::optional<double> d = rt::TryParseNumberText(anchor)) {
      const double v = rt::ToDouble(value);
      return v < *d ? -1 : v > *d ? 1 : 0;
    }
  }
  return rt::TextCompare(rt::CStr(value), anchor);
}

// a comes before b in key order.
bool KeyBefore(const rt::Variant& a, const rt::Variant& b) {
  const bool numbers = (a.isDate() || (!a.isString() && rt::IsNumeric(a))) &&
                       (b.isDate() || (!b.isString() && rt::IsNumeric(b)));
  if (numbers) return rt::ToDouble(a) < rt::ToDouble(b);
  return rt::TextCompare(rt::CStr(a), rt::CStr(b)) < 0;
}

// The scan of a page's rows looks at the stop signal of the request between
// rows: an op.cancel of its operation (or the core's end) stops it there.
class PageScan {
 public:
  explicit PageScan(const app::CoreState& core) : signal_(core.Control.Signal()) {}

  // True when the request must stop.
  bool Poll(int64_t) const { return signal_->Raised(); }

 private:
  std::shared_ptr<sys::StopSignal> signal_;
};

}  // namespace

void HandleDataQueryPage(const MethodCall& call) {
  app::CoreState& core = call.Core();
  const std::u16string source = call.Param(u"source");
  if (IsInternalTableName(source)) {
    call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, source);
    return;
  }
  const int32_t offset = std::max(0, rt::RequestInt32(call.Param(u"offset")));
  int32_t limit = rt::RequestInt32(call.Param(u"limit"));
  if (limit <= 0) limit = 200;
  if (limit > 5000) limit = 5000;
  const bool includeTotal = rt::LowerCase(call.Param(u"includeTotal")) == u"true";
  const std::u16string after = call.Param(u"after");
  const std::u16string filterField = rt::Trim(call.Param(u"filterField"));
  const std::u16string filterValue = call.Param(u"filterValue");
  const std::u16string keyField = GetKeyFields(core, source);

  InternalTableWatch watch;
  std::shared_ptr<objects::Recordset> rs;
  auto cancelled = [&](std::u16string_view message) {
    CloseQuietly(rs);
    call.Error(u"OPERATION_CANCELLED", 0, u"CANCELLED", message);
  };
  try {
    ReleaseLinkedTableBackend(core, source);
    rs = watch.Run([&] { return OpenTable(*CoreDatabase(core), source); });
    auto fields = rs->GetFields();
    const int32_t fieldCount = fields->Count();
    std::u16string columns;
    for (int32_t i = 0; i < fieldCount; ++i) {
      auto field = fields->Item(rt::Variant(i));
      const bool native = field->Type == 18;
      const bool attachment = native || IsAttachmentColumn(core, source, field->Name);
      if (i > 0) columns += u',';
      columns += u"{\"name\":\"" + app::JsonEscape(field->Name) + u"\",\"dataType\":\"" +
                 (attachment ? std::u16string(u"Attachment") : EngineTypeName(field->Type)) +
                 u"\",\"isNativeAttachment\":" + (native ? u"true" : u"false") + u"}";
    }
    const std::u16string total = includeTotal ? rt::IntToText(rs->RecordCount()) : u"null";

    PageScan scan(core);
    std::shared_ptr<objects::Field> key = keyField.empty() ? nullptr : fields->Item(rt::Variant(keyField));
    if (!after.empty() && key) {
      bool found = false;
      for (int64_t n = 0; !rs->IsEOF(); ++n) {
        if (scan.Poll(n)) return cancelled(u"Query cancelled during positioning.");
        if (KeyText(*key) == after) {
          rs->MoveNext();
          found = true;
          break;
        }
        rs->MoveNext();
      }
      if (!found) {
        // The anchor row is gone: resume at the smallest key above it.
        int32_t best = -1;
        rt::Variant bestValue;
        rs->MoveFirst();
        for (int32_t n = 0; !rs->IsEOF(); ++n, rs->MoveNext()) {
          if (scan.Poll(n)) return cancelled(u"Query cancelled during positioning.");
          const rt::Variant v = key->Value();
          if (CompareKey(v, after) <= 0) continue;
          if (best < 0 || KeyBefore(v, bestValue)) {
            best = n;
            bestValue = v;
          }
        }
        if (best >= 0) {
          rs->MoveFirst();
          for (int32_t n = 0; n < best; ++n) rs->MoveNext();
        }
      }
    } else if (offset > 0) {
      for (int64_t n = 0; !rs->IsEOF() && n < offset; ++n) {
        if (scan.Poll(n)) return cancelled(u"Query cancelled during offset seek.");
        rs->MoveNext();
      }
    }

    const size_t budget = app::kMaxFrameBytes - kEnvelopeReserve - Utf8Bound(columns);
    std::shared_ptr<objects::Field> filter = filterField.empty() ? nullptr : fields->Item(rt::Variant(filterField));
    std::u16string rows, lastKey;
    size_t rowBytes = 0;
    int32_t count = 0;
    while (!rs->IsEOF() && count < limit) {
      if (scan.Poll(count)) return cancelled(u"Query cancelled during row fetch.");
      if (filter && !rt::TextEquals(KeyText(*filter), filterValue)) {
        rs->MoveNext();
        continue;
      }
      std::u16string row = u"{\"values\":[";
      for (int32_t i = 0; i < fieldCount; ++i) {
        auto field = fields->Item(rt::Variant(i));
        if (i > 0) row += u',';
        row += app::ValueToJson(field->Value(), field->Type, source, count, i);
      }
      row += u"],\"rowToken\":\"" + RowTokenOfRecord(*rs, source) + u"\"}";
      const size_t bytes = Utf8Bound(row) + 1;
      if (count > 0 && rowBytes + bytes > budget) break;  // the rest comes with the next page
      rowBytes += bytes;
      if (key) lastKey = KeyText(*key);
      if (count > 0) rows += u',';
      rows += row;
      ++count;
      rs->MoveNext();
    }
    const bool hasMore = !rs->IsEOF();
    CloseQuietly(rs);
    const std::u16string nextAfter =
        hasMore && !lastKey.empty() ? u"\"" + app::JsonEscape(lastKey) + u"\"" : std::u16string(u"null");
    call.Result(u"{\"columns\":[" + columns + u"],\"rows\":[" + rows + u"],\"hasMore\":" +
                (hasMore ? u"true" : u"false") + u",\"totalCount\":" + total + u",\"nextAfter\":" + nextAfter +
                u",\"paginationMode\":\"" + (keyField.empty() ? u"offset" : u"keyset") + u"\"}");
  } catch (...) {
    const rt::Error e = app::ErrorFromException(std::current_exception());
    if (watch.Tripped()) {
      call.Error(u"PERMISSION_DENIED", 3033, u"SECURITY", kInternalTableMessage, {}, source);
      return;
    }
    call.Error(u"QUERY_FAILED", e.number, u"QUERY", e.description);
  }
}

}  // namespace core
