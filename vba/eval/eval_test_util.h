// Fixtures of the interpreter tests: a new interpreter session for every
// test, short ways to evaluate a text and to set
// variables, and a readable form of values for failure messages.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "automation/conv.h"
#include "automation/dispatch.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/sql/expr_test_util.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "platform/win_pal.h"
#include "vba/eval/expression_tree.h"
#include "vba/eval/host_ui.h"
#include "vba/eval/qr_code_writer.h"
#include "vba/exec/call_frames.h"
#include "vba/exec/declare_bridge.h"
#include "vba/exec/form_session.h"
#include "vba/exec/interpreter_session.h"
#include "vba/exec/procedure_runner.h"
#include "vba/objects/runtime_forms.h"
#include "vba/objects/runtime_tempvars.h"

namespace vba::testing {

using sql::testing::ErrorOf;
using sql::testing::Same;

// "Long 7", "String abc", "Null" ... for failure messages.
inline std::string Describe(const rt::Variant& v) {
  std::string kind = rt::Utf16ToUtf8(rt::ClassNameOf(v));
  if (v.isArray() || v.isObject() || v.isNull() || v.isEmpty()) return kind;
  rt::ErrState ignored;
  return kind + " " + rt::Utf16ToUtf8(rt::StepOr(ignored, std::u16string(u"?"), [&] { return rt::ToText(v); }));
}

// Every test runs with a new interpreter session of its own: frame 0
// current, an empty module level, no services (no statement runner: a user
// procedure raises 35 unless the test gives it). Texts are evaluated for
// that session.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() {
    session.procedureRunner = nullptr;
    ResetInterpreterScopes(session.scopes);
  }

  rt::Variant Eval(std::string_view utf8) { return EvalExpr(session, rt::U(utf8)); }

  // A module-level variable (the name is folded as the interpreter folds it).
  void SetGlobal(std::string_view name, rt::Variant value) {
    session.scopes.GlobalVariables->SetItem(rt::Variant(rt::LowerCase(rt::U(name))), std::move(value));
  }
  // A local variable of the current frame.
  void SetLocal(std::string_view name, rt::Variant value) {
    CallFrame& f = *session.scopes.Top;
    if (!f.Locals) f.Locals = platform::NewDictionary();
    f.Locals->SetItem(rt::Variant(rt::LowerCase(rt::U(name))), std::move(value));
  }

  // One expression and the value it must give (kind and value alike).
  struct ValueCase {
    const char* expression;
    rt::Variant expected;
  };
  void ExpectValues(std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
      try {
        const rt::Variant got = Eval(c.expression);
        EXPECT_TRUE(Same(got, c.expected))
            << c.expression << " gave " << Describe(got) << ", expected " << Describe(c.expected);
      } catch (const rt::Error& e) {
        ADD_FAILURE() << c.expression << " raised " << e.what();
      }
    }
  }

  // One expression and the error number it must raise (the description too
  // when given).
  struct ErrorCase {
    const char* expression;
    int32_t number;
    const char16_t* description = nullptr;
  };
  void ExpectErrors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
      try {
        const rt::Variant got = Eval(c.expression);
        ADD_FAILURE() << c.expression << " gave " << Describe(got) << ", expected error " << c.number;
      } catch (const rt::Error& e) {
        EXPECT_EQ(e.number, c.number) << c.expression << ": " << e.what();
        if (c.description) {
          EXPECT_EQ(rt::Utf16ToUtf8(e.description), rt::Utf16ToUtf8(c.description)) << c.expression;
        }
      }
    }
  }

  InterpreterSession session;
};

// A database made by the engine in a scratch folder, its tables filled by
// SQL statements, open while the fixture lives.
struct ScratchDatabase {
  storage::testing::MemoryDir dir;
  std::shared_ptr<objects::DBEngine> engine = sql::NewEngine();
  objects::DatabasePtr db;

  explicit ScratchDatabase(const std::vector<std::u16string>& statements) {
    db = engine->CreateDatabase(rt::U(dir / "interpreter.accdb"));
    for (const std::u16string& s : statements) {
      rt::Arg args[] = {rt::Variant(s)};
      db->Execute(args);
    }
  }
  ~ScratchDatabase() {
    if (db) db->Close();
  }
};

// Products: Id, Name, Price and Unit Price over four rows.
inline std::vector<std::u16string> ProductRows() {
  return {u"CREATE TABLE Products (Id LONG, Name TEXT(50), Price DOUBLE, [Unit Price] DOUBLE)",
          u"INSERT INTO Products (Id, Name, Price, [Unit Price]) VALUES (1, 'Tea', 4, 1)",
          u"INSERT INTO Products (Id, Name, Price, [Unit Price]) VALUES (2, 'Coffee', 6, 2)",
          u"INSERT INTO Products (Id, Name, Price, [Unit Price]) VALUES (3, 'Cocoa', 5, 3)",
          u"INSERT INTO Products (Id, Name, Price, [Unit Price]) VALUES (4, 'O''Neil Mix', 9, 4)"};
}

// A runtime form as the interpreter reaches it: Name, Caption, Filter,
// FilterOn, OrderBy and Controls (whose Item gives a control with a Value,
// or Nothing).
class FakeControl : public rt::Object {
 public:
  explicit FakeControl(rt::Variant v) : value(std::move(v)) {}
  rt::Variant value;
  std::u16string TypeName() const override { return u"FakeControl"; }
  rt::Variant Invoke(std::u16string_view name, rt::CallKind kind, rt::Args args) override {
    using M = rt::DispatchTable<FakeControl>;
    static const M table(u"Value", {M::Get(u"Value", [](FakeControl& c, rt::Args) { return c.value; })});
    return table.Invoke(*this, name, kind, args);
  }
};

class FakeForm : public rt::Object {
 public:
  explicit FakeForm(std::u16string n) : name(std::move(n)) {}
  std::u16string name;
  std::map<std::u16string, std::shared_ptr<FakeControl>> controls;  // lower-case names
  std::u16string TypeName() const override { return u"FakeForm"; }
  rt::Variant Invoke(std::u16string_view member, rt::CallKind kind, rt::Args args) override {
    using M = rt::DispatchTable<FakeForm>;
    static const M table(u"", {
        M::Get(u"Name", [](FakeForm& f, rt::Args) { return rt::Variant(f.name); }),
        M::Get(u"Caption", [](FakeForm&, rt::Args) { return rt::Variant(u"Order entry"); }),
        M::Get(u"Filter", [](FakeForm&, rt::Args) { return rt::Variant(u"Id > 2"); }),
        M::Get(u"FilterOn", [](FakeForm&, rt::Args) { return rt::Variant(true); }),
        M::Get(u"OrderBy", [](FakeForm&, rt::Args) { return rt::Variant(u"Id"); }),
        M::Get(u"Controls", [](FakeForm& f, rt::Args) { return rt::Variant(rt::SelfOf(&f)); }),
        M::Get(u"Item",
               [](FakeForm& f, rt::Args a) {
                 auto it = f.controls.find(rt::LowerCase(rt::ToText(a[0].value())));
                 return it == f.controls.end() ? rt::Variant::Nothing() : rt::Variant(it->second);
               }),
    });
    return table.Invoke(*this, member, kind, args);
  }
};

inline rt::Variant L(int32_t v) { return rt::Variant(v); }
inline rt::Variant D(double v) { return rt::Variant(v); }
inline rt::Variant I(int16_t v) { return rt::Variant(v); }
inline rt::Variant S(std::string_view utf8) { return rt::Variant(rt::U(utf8)); }
inline rt::Variant B(bool v) { return rt::Variant(v); }

}  // namespace vba::testing
