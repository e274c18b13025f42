// The select list of the SELECT executor: output columns (copied, computed,
// concatenated, aggregated), their generated names, and one output row per
// source row, one for the whole source (aggregates without GROUP BY) or one
// per group, with HAVING over the groups.
#include <unordered_map>

#include "automation/conv.h"
#include "automation/error.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/fields.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/aggregate_expr.h"
#include "engine/sql/row_expr.h"
#include "engine/sql/select_clauses.h"
#include "engine/sql/sql_scanner.h"
#include "engine/sql/where_eval.h"

namespace sql {
namespace {

enum class ColumnKind { Copy, Aggregate, Concatenation, Computed };

struct OutputColumn {
  storage::ColumnDescriptor Column;
  SelectItem Item;
  ColumnKind Kind = ColumnKind::Computed;
  int32_t Source = -1;  // the source column a copy reads
};

storage::ColumnDescriptor NewColumn(const std::u16string& name, int32_t type, int16_t length) {
  storage::ColumnDescriptor c;
  c.Name = name;
  c.Type = type;
  c.Length = length;
  return c;
}

bool IsNumberKind(const rt::Variant& v) {
  switch (v.type()) {
    case rt::VarType::Integer:
    case rt::VarType::Long:
    case rt::VarType::Single:
    case rt::VarType::Double:
    case rt::VarType::Currency:
    case rt::VarType::Boolean:
    case rt::VarType::Decimal:
    case rt::VarType::Byte:
    case rt::VarType::LongLong:
      return true;
    default:
      return false;
  }
}

// A value written into an expression text: 0 for Null and Empty, a number
// in invariant form, anything else as a double-quoted text.
std::u16string ValueAsLiteral(const rt::Variant& v) {
  if (rt::IsNullOrEmpty(v)) return u"0";
  if (IsNumberKind(v)) return rt::DoubleToText(rt::ToDouble(v));
  std::u16string out = u"\"";
  for (char16_t c : rt::ToText(v)) {
    out += c;
    if (c == u'"') out += c;
  }
  return out + u"\"";
}

// Replaces every "[name]" of an earlier output column (case ignored) by that
// column's value as a literal. One pass over the original text: a value
// written in is never searched again, so data cannot turn into references.
std::u16string SubstituteEarlierColumns(const std::u16string& text, const std::vector<std::u16string>& upperNeedles,
                                        const std::vector<std::u16string>& literals) {
  const std::u16string upper = rt::UpperCase(text);
  std::u16string out;
  for (size_t pos = 0; pos < text.size();) {
    bool replaced = false;
    if (text[pos] == u'[') {
      for (size_t j = 0; j < upperNeedles.size() && !replaced; ++j) {
        if (upperNeedles[j].size() > 2 && upper.compare(pos, upperNeedles[j].size(), upperNeedles[j]) == 0) {
          out += literals[j];
          pos += upperNeedles[j].size();
          replaced = true;
        }
      }
    }
    if (!replaced) out += text[pos++];
  }
  return out;
}

void AddCopy(std::vector<OutputColumn>& out, const storage::TableDescriptor& d, int32_t source,
             const std::u16string& name) {
  OutputColumn c;
  c.Column = d.Columns[static_cast<size_t>(source)];
  c.Column.Name = name;
  c.Item.Expression = name;
  c.Item.OutputName = name;
  c.Kind = ColumnKind::Copy;
  c.Source = source;
  out.push_back(std::move(c));
}

// "*", "t.*": the working columns of the table or alias t (all for "*").
void ExpandStar(const SelectSession& s, const SelectItem& item, const storage::TableDescriptor& d,
                std::vector<OutputColumn>& out) {
  const size_t dot = item.Expression.find(u".*");
  const std::u16string qualifier =
      dot != std::u16string::npos && dot > 0 ? GetBareName(std::u16string_view(item.Expression).substr(0, dot)) : u"";
  if (!qualifier.empty()) {
    if (auto table = FindTableQuietly(s.db, qualifier)) {
      for (const auto& field : table->GetFields()->items()) {
        if (!field) continue;
        for (size_t i = 0; i < d.Columns.size(); ++i) {
          const auto& col = d.Columns[i];
          if (rt::TextEquals(col.Name, field->Name) &&
              (col.TableName.empty() || rt::TextEquals(col.TableName, qualifier))) {
            AddCopy(out, d, static_cast<int32_t>(i), field->Name);
            break;
          }
        }
      }
      return;
    }
  }
  for (size_t i = 0; i < d.Columns.size(); ++i)
    if (qualifier.empty() || rt::TextEquals(d.Columns[i].TableName, qualifier))
      AddCopy(out, d, static_cast<int32_t>(i), d.Columns[i].Name);
}

}  // namespace

bool SplitSelectAlias(std::u16string_view item, std::u16string& expression, std::u16string& alias) {
  const std::u16string s = rt::Trim(item);
  if (int32_t p = FindTopLevelKeyword(s, u"AS")) {
    alias = GetBareName(std::u16string_view(s).substr(static_cast<size_t>(p) + 1));
    expression = rt::Trim(std::u16string_view(s).substr(0, static_cast<size_t>(p) - 1));
    return true;
  }
  const size_t q = rt::UpperCase(s).rfind(u" AS ");
  if (q != std::u16string::npos) {
    alias = GetBareName(std::u16string_view(s).substr(q + 4));
    expression = rt::Trim(std::u16string_view(s).substr(0, q));
    return true;
  }
  expression = s;
  alias.clear();
  return false;
}

SelectItem NameAggregateColumns(std::u16string_view item) {
  SelectItem it;
  std::u16string alias;
  const bool named = SplitSelectAlias(item, it.Expression, alias);
  it.OutputName = named ? alias : GetBareName(it.Expression);

  static constexpr struct {
    std::u16string_view prefix, function, namePrefix;
  } kAggregates[] = {{u"COUNT(", u"COUNT", u"CountOf"}, {u"SUM(", u"SUM", u"SumOf"},   {u"AVG(", u"AVG", u"AvgOf"},
                     {u"MIN(", u"MIN", u"MinOf"},       {u"MAX(", u"MAX", u"MaxOf"},   {u"FIRST(", u"MIN", u"FirstOf"},
                     {u"LAST(", u"MAX", u"LastOf"}};
  for (const auto& a : kAggregates) {
    std::u16string inner;
    if (MatchFunctionCall(it.Expression, a.prefix, inner)) {
      it.Function = std::u16string(a.function);
      it.Expression = inner;
      if (!named) it.OutputName = std::u16string(a.namePrefix) + GetBareName(inner);
      return it;
    }
  }
  // An aggregate call inside an expression (a whole name: DSUM( is none).
  size_t prefixLength = 0;
  if (FindAggregateCall(it.Expression, prefixLength) > 0) {
    it.Function = std::u16string(kExprAggMarker);
    return it;
  }
  // A top-level "&" (outside quotes, brackets and parentheses) concatenates.
  const std::vector<bool> top = TopLevelPositions(it.Expression);
  for (size_t i = 0; i < it.Expression.size(); ++i) {
    if (top[i] && it.Expression[i] == u'&') {
      it.Concatenation = true;
      break;
    }
  }
  return it;
}

SelectRows ProjectSelectList(const SelectSession& s, const SelectClauses& clauses, SelectRows&& rows) {
  const storage::TableDescriptor& d = rows.Descriptor;
  std::vector<std::u16string> items = SplitTopLevelCommas(clauses.SelectList);
  if (rt::Trim(clauses.SelectList).empty()) items = {u"*"};

  std::vector<OutputColumn> columns;
  bool aggregating = false;
  for (const std::u16string& text : items) {
    const SelectItem item = NameAggregateColumns(text);
    if (!item.Function.empty()) aggregating = true;
    if (item.OutputName == u"*" || item.Expression.find(u".*") != std::u16string::npos) {
      ExpandStar(s, item, d, columns);
      continue;
    }
    OutputColumn c;
    c.Item = item;
    if (!item.Function.empty()) {
      c.Kind = ColumnKind::Aggregate;
      c.Column = item.Function == u"COUNT" ? NewColumn(item.OutputName, 4, 8) : NewColumn(item.OutputName, 7, 8);
    } else if (item.Concatenation) {
      c.Kind = ColumnKind::Concatenation;
      c.Column = NewColumn(item.OutputName, 10, 255);
    } else {
      // Only an item that is one name copies a column; an expression such
      // as "a + t.b" is computed, whatever column its text ends in.
      int32_t found = -1;
      if (IsSingleName(item.Expression)) {
        const std::u16string bare = GetBareName(item.Expression);
        const std::u16string qualifier = GetNameQualifier(item.Expression);
        if (!qualifier.empty()) {
          for (size_t i = 0; i < d.Columns.size() && found < 0; ++i)
            if (rt::TextEquals(d.Columns[i].TableName, qualifier) && rt::TextEquals(d.Columns[i].Name, bare))
              found = static_cast<int32_t>(i);
        }
        for (size_t i = 0; i < d.Columns.size() && found < 0; ++i)
          if (rt::TextEquals(d.Columns[i].Name, bare) || rt::TextEquals(d.Columns[i].Name, item.OutputName))
            found = static_cast<int32_t>(i);
      }
      if (found >= 0) {
        c.Kind = ColumnKind::Copy;
        c.Source = found;
        c.Column = d.Columns[static_cast<size_t>(found)];
        c.Column.Name = item.OutputName;
      } else {
        c.Kind = ColumnKind::Computed;
        c.Column = NewColumn(item.OutputName, 10, 255);
      }
    }
    columns.push_back(std::move(c));
  }

  SelectRows out;
  out.Descriptor = d;
  out.Descriptor.RowCount = static_cast<int32_t>(rows.Rows->size());
  out.Descriptor.Columns.clear();
  for (size_t k = 0; k < columns.size(); ++k) {
    columns[k].Column.ColumnIndex = static_cast<int16_t>(k);
    out.Descriptor.Columns.push_back(columns[k].Column);
  }
  out.Descriptor.ColumnCount = static_cast<int16_t>(columns.size());

  // One output row over `set`, whose cursor stands on the row the copied
  // and computed columns read. With earlier output columns substituted
  // (grouping), "[name]" in a computed column reads that column's value.
  auto outputRow = [&](const objects::RowList& set, bool grouped) {
    SelectRowCursor cursor(d, set);
    objects::RowData row;
    row.reserve(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      const OutputColumn& c = columns[k];
      cursor.MoveFirst();
      rt::Variant v;
      switch (c.Kind) {
        case ColumnKind::Aggregate:
          v = EvaluateAggregateExpr(cursor, c.Item.Function, c.Item.Expression, s.ctx);
          break;
        case ColumnKind::Copy:
          v = set.empty() ? rt::Variant::Null() : set[0][static_cast<size_t>(c.Source)];
          break;
        case ColumnKind::Concatenation:
        case ColumnKind::Computed: {
          std::u16string expression = c.Item.Expression;
          if (grouped && c.Kind == ColumnKind::Computed) {
            std::vector<std::u16string> needles, literals;
            for (size_t j = 0; j < k; ++j) {
              needles.push_back(rt::UpperCase(u"[" + columns[j].Item.OutputName + u"]"));
              literals.push_back(ValueAsLiteral(row[j]));
            }
            expression = SubstituteEarlierColumns(expression, needles, literals);
          }
          try {
            v = c.Kind == ColumnKind::Concatenation ? rt::Variant(EvaluateConcatenation(expression, &cursor, s.ctx))
                                                    : EvaluateRowExpr(expression, &cursor, s.ctx);
          } catch (const rt::Error&) {
            if (!set.empty()) throw;
            v = rt::Variant::Null();  // no row to read the names from
          }
          break;
        }
      }
      row.push_back(std::move(v));
    }
    return row;
  };

  if (!clauses.GroupByText.empty()) {
    const std::vector<std::u16string> groupItems = SplitTopLevelCommas(clauses.GroupByText);
    std::unordered_map<std::u16string, size_t> groupIndex;
    std::vector<objects::RowList> groups;
    SelectRowCursor cursor(d, *rows.Rows);
    for (size_t i = 0; i < rows.Rows->size(); ++i) {
      cursor.MoveTo(i);
      std::u16string key = u"G";
      for (const std::u16string& g : groupItems) {
        const rt::Variant v = EvaluateRowExpr(g, &cursor, s.ctx);
        key += u'\x1f';
        key += rt::IsNullOrEmpty(v) ? std::u16string(u"<NULL>") : rt::UpperCase(rt::Trim(rt::ToText(v)));
      }
      auto [it, added] = groupIndex.emplace(key, groups.size());
      if (added) groups.emplace_back();
      // The row is read no more once its group key is known.
      groups[it->second].push_back(std::move((*rows.Rows)[i]));
    }
    for (const objects::RowList& group : groups) {
      objects::RowData row = outputRow(group, true);
      if (!clauses.HavingText.empty()) {
        SelectRowCursor gc(d, group);
        if (!EvaluateCondition(clauses.HavingText, &gc, s.ctx)) continue;
      }
      out.Rows->push_back(std::move(row));
    }
  } else if (aggregating) {
    out.Rows->push_back(outputRow(*rows.Rows, false));
  } else {
    SelectRowCursor cursor(d, *rows.Rows);
    for (size_t i = 0; i < rows.Rows->size(); ++i) {
      objects::RowData row;
      row.reserve(columns.size());
      for (const OutputColumn& c : columns) {
        cursor.MoveTo(i);
        switch (c.Kind) {
          case ColumnKind::Copy:
            row.push_back((*rows.Rows)[i][static_cast<size_t>(c.Source)]);
            break;
          case ColumnKind::Concatenation:
            row.push_back(rt::Variant(EvaluateConcatenation(c.Item.Expression, &cursor, s.ctx)));
            break;
          default:
            row.push_back(EvaluateRowExpr(c.Item.Expression, &cursor, s.ctx));
            break;
        }
      }
      out.Rows->push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace sql
