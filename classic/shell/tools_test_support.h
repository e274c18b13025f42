// What the tool commands' tests share: a database made by the engine and
// opened through the window, and rows read back as texts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "automation/conv.h"
#include "classic/shell/datasheet_binding.h"
#include "classic/shell/shell_test_support.h"
#include "classic/shell/tools_binding.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "reports/report_source.h"
#include "sys/fs.h"

namespace classic::testing {

class ToolsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    datasheet = std::make_unique<DatasheetBinding>(*form);
    tools = std::make_unique<ToolsBinding>(*form);
  }

  // Makes the file with the statements and opens it through Open DB...
  void Open(const std::string& file, const std::vector<std::u16string>& statements) {
    MakeDatabase(Path(file), statements);
    dialogs.fileAnswers.push_back(Path(file));
    Click(u"OpenDbButton");
    ASSERT_TRUE(GetActiveDatabase(State()));
  }

  void WriteText(const std::string& file, const std::string& bytes) const {
    storage::testing::WriteFileBytes(dir / file, storage::Bytes(bytes.begin(), bytes.end()));
  }

  // The last message box's prompt ("" when none was shown).
  std::u16string LastMessage() const { return dialogs.messageCalls.empty() ? u"" : dialogs.messageCalls.back().prompt; }

  std::unique_ptr<DatasheetBinding> datasheet;
  std::unique_ptr<ToolsBinding> tools;
};

// Every row of the query, each value as its text ("NULL" for Null).
inline std::vector<std::vector<std::u16string>> RowsOf(objects::Database& db, const std::u16string& sql) {
  std::vector<std::vector<std::u16string>> rows;
  auto rs = reports::OpenReportRows(db, sql);
  reports::RecordsetCloser closer(rs);
  const int32_t n = rs->GetFields()->Count();
  for (; !rs->IsEOF(); rs->MoveNext()) {
    std::vector<std::u16string> row;
    for (int32_t i = 0; i < n; ++i) {
      const rt::Variant v = rs->GetFieldValue(i);
      row.push_back(rt::IsNullOrEmpty(v) ? u"NULL" : rt::ToText(v));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs python3 with the script and the file as its argument; its standard
// output and error.
inline std::string Python(const std::string& script, const std::string& file) {
  std::string out;
  FILE* p = ::popen(("python3 -c '" + script + "' '" + file + "' 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  ::pclose(p);
  return out;
}

}  // namespace classic::testing
