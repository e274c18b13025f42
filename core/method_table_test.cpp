// The core's one method table, held to the protocol page and to the
// dispatcher: every method and parameter the page documents is the table's,
// with the same kind and default, and every parameter given a value of
// another kind is refused (-32602, naming it) before the method runs.
#include "core/method_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/core_state.h"
#include "app/pipe_test_support.h"
#include "automation/text.h"

namespace core {
namespace {

using app::test::JsonPointer;

std::string TableText(std::u16string_view s) { return rt::Utf16ToUtf8(s); }

// Each method of the page's method tables with the items of its params
// cell, as written.
std::map<std::string, std::vector<std::string>> DocumentedParams() {
  const char* source = std::getenv("QD_SOURCE_DIR");
  const std::string path = std::string(source ? source : ".") + "/docs/core-protocol.md";
  std::istringstream page(app::test::ReadWholeFile(path));
  std::map<std::string, std::vector<std::string>> methods;
  bool inMethods = false;
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with("## ")) inMethods = line == "## Methods";
    if (!inMethods || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::string cell;
    for (char c : line.substr(1)) {
      if (c != '|') {
        cell += c;
        continue;
      }
      cells.push_back(std::string(rt::Utf16ToUtf8(rt::Trim(rt::Utf8ToUtf16(cell)))));
      cell.clear();
    }
    EXPECT_EQ(cells.size(), 4u) << line;
    if (cells.size() != 4) continue;
    std::vector<std::string> items;
    for (size_t start = 0; start < cells[2].size();) {
      size_t end = cells[2].find("; ", start);
      if (end == std::string::npos) end = cells[2].size();
      items.push_back(cells[2].substr(start, end - start));
      start = end + 2;
    }
    const std::string method = cells[0].substr(1, cells[0].size() - 2);
    EXPECT_FALSE(methods.count(method)) << "documented twice: " << method;
    methods[method] = items;
  }
  return methods;
}

// The page's form of a parameter: "`name` kind", then ", required" or
// " = default" (a default that is punctuation alone in double quotes).
std::string Documented(const app::ParamSpec& p) {
  std::string item = "`" + TableText(p.name) + "` " + TableText(app::ParamTypeName(p.type));
  if (p.required) return item + ", required";
  if (p.defaultValue.empty()) return item;
  const std::string value = TableText(p.defaultValue);
  const bool bare = std::regex_search(value, std::regex("[A-Za-z0-9]"));
  return item + " = " + (bare ? value : "\"" + value + "\"");
}

TEST(MethodTable, TheProtocolPageDocumentsEveryMethodWithItsParameters) {
  const auto documented = DocumentedParams();
  for (const CoreMethod& m : CoreMethodTable()) {
    SCOPED_TRACE(TableText(m.method));
    const auto it = documented.find(TableText(m.method));
    ASSERT_NE(it, documented.end()) << "not on the page";
    std::vector<std::string> expected;
    for (const app::ParamSpec& p : m.params) expected.push_back(Documented(p));
    EXPECT_EQ(it->second, expected);
  }
  EXPECT_EQ(documented.size(), CoreMethodTable().size()) << "the page documents a method the table lacks";
}

// The dispatcher with the core's table installed, answering over a socket
// the test reads. No database is open: the kinds are checked before any
// guard, so every refusal below comes from the check itself.
class MethodTableRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = app::test::ConnectCoreToTestHost(core_);
    core_.Methods = BuildCoreMethods();
  }

  // The error code of the answer and the parameter it names.
  std::pair<std::string, std::string> Ask(std::u16string_view method, const std::string& params) {
    app::HandleNormalFrame(core_, u"{\"jsonrpc\":\"2.0\",\"id\":\"t\",\"method\":\"" + std::u16string(method) +
                           u"\",\"params\":" + rt::Utf8ToUtf16(params) + u"}");
    const auto frame = app::test::ReadCoreFrame(host_, 5000);
    if (!frame) return {"<no answer>", ""};
    const std::string code = JsonPointer(*frame, "/error/code");
    if (code != "<missing>") return {code, JsonPointer(*frame, "/error/data/param")};
    return {JsonPointer(*frame, "/result/error/code"), ""};
  }

  app::CoreState core_;
  sys::LocalConnection host_;
};

// Values of another kind than each kind takes.
std::vector<std::string> WrongValues(app::ParamType type) {
  using T = app::ParamType;
  switch (type) {
    case T::Boolean: return {"\"yes\"", "\"0\"", "\"\"", "\"TRUE\"", "1", "[true]", "{}"};
    case T::Integer: return {"\"5\"", "true", "[1]", "{}", "2147483648", "-2147483649", "1e400"};
    case T::Object: return {"\"{}\"", "1", "false", "[{}]"};
    case T::Array:
    case T::TextArray: return {"\"[]\"", "1", "false", "{}"};
    case T::ValueObject: return {"\"{}\"", "1", "false", "[{}]"};
    default: return {"5", "true", "[\"a\"]", "{\"a\":\"b\"}"};
  }
}

// A value each kind takes.
std::string FittingValue(app::ParamType type) {
  using T = app::ParamType;
  switch (type) {
    case T::Boolean: return "\"false\"";
    case T::Integer: return "2147483647.4";
    case T::Object:
    case T::ValueObject: return "{}";
    case T::Array:
    case T::TextArray: return "[]";
    default: return "\"x\"";
  }
}

TEST_F(MethodTableRequests, EveryParameterGivenAValueOfAnotherKindIsRefusedNamingIt) {
  for (const CoreMethod& m : CoreMethodTable()) {
    for (const app::ParamSpec& p : m.params) {
      for (const std::string& wrong : WrongValues(p.type)) {
        SCOPED_TRACE(TableText(m.method) + " " + TableText(p.name) + " = " + wrong);
        // Fitting values of the other parameters do not hide the wrong one.
        std::string params = "{";
        for (const app::ParamSpec& other : m.params)
          if (other.name != p.name) params += "\"" + TableText(other.name) + "\":" + FittingValue(other.type) + ",";
        params += "\"" + TableText(p.name) + "\":" + wrong + "}";
        EXPECT_EQ(Ask(m.method, params), std::make_pair(std::string("-32602"), TableText(p.name)));
      }
    }
  }
}

TEST_F(MethodTableRequests, AnElementOfAnotherKindIsRefusedNamingItsPlace) {
  struct Case {
    std::u16string_view method;
    std::string params, named;
  };
  const std::vector<Case> cases = {
      {u"data.insertRow", R"({"tableName":"T","fields":{"Id":1,"Body":[1,2]}})", "fields.Body"},
      {u"data.insertRow", R"({"tableName":"T","fields":{"Body":{"a":1}}})", "fields.Body"},
      {u"data.updateRowByKey", R"({"tableName":"T","keyValues":{"Id":1},"changes":{"N":"x","M":[]}})", "changes.M"},
      {u"data.deleteRowByKey", R"({"tableName":"T","keyValues":{"Id":[1]}})", "keyValues.Id"},
      {u"expr.eval", R"({"expression":"[a]","rowContext":{"a":{}}})", "rowContext.a"},
      {u"db.splitDatabase", R"({"dstPath":"b.accdb","includeTables":["T",true,{}]})", "includeTables[1]"},
      {u"link.attach", R"({"filePath":"b.accdb","tables":[5]})", "tables[0]"},
      {u"link.refresh", R"({"tables":["A",null]})", "tables[1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TableText(c.method) + " " + c.params);
    EXPECT_EQ(Ask(c.method, c.params), std::make_pair(std::string("-32602"), c.named));
  }
  // Scalars and nulls are column values; strings are table names.
  EXPECT_EQ(Ask(u"data.insertRow", R"({"tableName":"T","fields":{"a":"x","b":1.5,"c":false,"d":null}})").first,
            "DB_NOT_OPEN");
  EXPECT_EQ(Ask(u"db.splitDatabase", R"({"dstPath":"b.accdb","includeTables":["T","U"]})").first, "DB_NOT_OPEN");
}

TEST_F(MethodTableRequests, ValuesOfTheRightKindAndNullPassTheCheck) {
  for (const CoreMethod& m : CoreMethodTable()) {
    // Only methods whose guards refuse without a database: nothing runs.
    if (m.guards.empty() || m.params.empty()) continue;
    SCOPED_TRACE(TableText(m.method));
    std::string fitting = "{", nulls = "{";
    for (const app::ParamSpec& p : m.params) {
      fitting += std::string(fitting.size() > 1 ? "," : "") + "\"" + TableText(p.name) + "\":" + FittingValue(p.type);
      nulls += std::string(nulls.size() > 1 ? "," : "") + "\"" + TableText(p.name) + "\":null";
    }
    EXPECT_EQ(Ask(m.method, fitting + "}").first, "DB_NOT_OPEN");
    EXPECT_EQ(Ask(m.method, nulls + "}").first, "DB_NOT_OPEN");
  }
  // Booleans as JSON values and as the two texts.
  for (const char* value : {"true", "false", "\"true\""})
    EXPECT_EQ(Ask(u"schema.listTables", std::string("{\"includeSystem\":") + value + "}").first, "DB_NOT_OPEN");
}

TEST_F(MethodTableRequests, CapabilitiesAreAnsweredWithoutADatabase) {
  app::HandleNormalFrame(core_, u"{\"id\":\"c\",\"method\":\"DB.GETCAPABILITIES\"}");
  const auto frame = app::test::ReadCoreFrame(host_, 5000);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->starts_with(
      R"({"jsonrpc":"2.0","id":"c","result":{"ok":true,"data":{"readOnlyDefault":true,"keysetPagination":true,"offsetPagination":true,"optimisticConcurrency":true,"atomicApplyChanges":true,"defaultPageSize":200,"maxPageSize":5000,"dateFormat":"naive-iso8601"},"meta":{"durationMs":)"))
      << *frame;
}

}  // namespace
}  // namespace core
