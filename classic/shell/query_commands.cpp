// The query commands of the main window that show a saved query's SQL.
#include <QPlainTextEdit>

#include "classic/datasheet/sql_text.h"
#include "classic/runtime/qt_text.h"
#include "classic/shell/main_form.h"

namespace classic {

void MainForm::ShowQuerySqlView(const std::u16string& queryName) {
  CurrentQueryName = queryName;
  LayoutWorkspace(13);
  CurrentQueryName = queryName;
  SetCaption(u"WorkspaceTitleLabel", queryName);
  std::u16string info;
  std::u16string sql = GetSavedQuerySql(queryName, info);
  if (sql.empty()) sql = Caption(u"SqlCommandBox");
  static_cast<QPlainTextEdit*>(Control(u"SqlViewTextBox"))->setPlainText(Qs(FormatSqlText(sql, false)));
  if (!sql.empty()) SetCaption(u"SqlCommandBox", FormatSqlText(sql, true));
  SetStatus(u"Query Tools: [" + queryName + u"] | SQL View" + (info.empty() ? u"" : u" | " + info));
}

}  // namespace classic
