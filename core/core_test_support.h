// Test harness of the core's methods: the real core binary started the way
// the host starts it, with a private LOCALAPPDATA and APPDATA, spoken to over
// its socket; databases made by this program's engine; calls by method name
// with their parsed answers; the notifications that arrive; and answers to
// the core's ui.* requests when a test provides them.
//
//   core::test::CoreSession core;
//   core::test::MakeDatabase(core.Path("shop.accdb"), {u"CREATE TABLE T (Id LONG)"});
//   auto open = core.Call("db.open", R"({"filePath":")" + core.Path("shop.accdb") + R"(","readOnly":false})");
//   EXPECT_TRUE(open.ok) << open.raw;
//   EXPECT_EQ(open.Get("/dbId"), "db_1");
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/pipe_test_support.h"
#include "automation/conv.h"
#include "automation/text.h"
#include "engine/objects/database.h"
#include "engine/objects/dbengine.h"
#include "engine/objects/fields.h"
#include "engine/objects/recordset.h"
#include "engine/objects/tabledefs.h"
#include "engine/sql/sql_layer.h"
#include "engine/storage/storage_test_util.h"
#include "sys/process.h"
#include "sys/socket.h"

namespace core::test {

// One answer of the core, taken apart.
struct Answer {
  std::string raw;                 // the whole frame
  bool ok = false;                 // result.ok
  std::string data;                // result.data as JSON ("null" for errors)
  std::string code, category, source, message, fieldName, constraintName;
  int64_t nativeCode = 0;

  // A member of data by JSON pointer ("/dbId", "/users/0/role"): strings as
  // their text, other values as compact JSON, "<missing>" when absent.
  std::string Get(const char* pointer) const { return app::test::JsonPointer(data, pointer); }
};

// A frame without an id that the core wrote (db.closed, schema.changed,
// app.changed, data.changed).
struct Notification {
  std::string method;
  std::string params;  // JSON
  std::string Get(const char* pointer) const { return app::test::JsonPointer(params, pointer); }
};

// Quotes a text as a JSON string (for building params).
inline std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Makes a database file with this program's engine and runs the statements
// on it (CREATE TABLE, INSERT ...).
inline void MakeDatabase(const std::string& path, std::initializer_list<std::u16string_view> statements = {}) {
  auto engine = sql::NewEngine();
  objects::DatabasePtr db = engine->CreateDatabase(rt::Utf8ToUtf16(path));
  for (std::u16string_view sql : statements) {
    rt::Arg args[1] = {rt::Variant(std::u16string(sql))};
    db->Execute(rt::Args(args));
  }
  db->Close();
}

// A table Items (Id LONG, Grp LONG) of 200 rows in two groups; kEndlessJoin
// joins five copies of it on the group: 2 * 10^10 pairs to test, a query no
// machine finishes, for requests that must be stopped.
inline constexpr const char* kEndlessJoin =
    "SELECT a.Id FROM (((Items AS a INNER JOIN Items AS b ON a.Grp = b.Grp) INNER JOIN Items AS c ON b.Grp = c.Grp) "
    "INNER JOIN Items AS d ON c.Grp = d.Grp) INNER JOIN Items AS e ON d.Grp = e.Grp "
    "WHERE a.Id + b.Id + c.Id + d.Id + e.Id < 0";
inline void MakeJoinItems(const std::string& path) {
  std::u16string insert = u"INSERT INTO Items (Id, Grp) VALUES (1, 1)";
  for (int i = 2; i <= 200; ++i) insert += u", (" + rt::IntToText(i) + u", " + rt::IntToText(i % 2) + u")";
  MakeDatabase(path, {u"CREATE TABLE Items (Id LONG, Grp LONG)", insert});
}

// A request frame whose operation id is "op-" + id, and the op.cancel of
// that operation.
inline std::string RequestFrame(const std::string& id, const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":")" + id + R"(","method":")" + method + R"(","params":)" + params +
         R"(,"meta":{"operationId":"op-)" + id + R"("}})";
}
inline std::string CancelFrame(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":"cancel-)" + id + R"(","method":"op.cancel","params":{"operationId":"op-)" + id +
         R"("}})";
}

// Runs fn on the database file opened with this program's engine (for
// checks and for preparing files the core then opens).
inline void WithDatabase(const std::string& path, const std::function<void(objects::Database&)>& fn,
                         bool readOnly = false) {
  auto engine = sql::NewEngine();
  objects::DatabasePtr db = engine->OpenDatabase(rt::Utf8ToUtf16(path), rt::Variant(false), rt::Variant(readOnly));
  try {
    fn(*db);
  } catch (...) {
    db->Close();
    throw;
  }
  db->Close();
}

// Every row of a table of the file, each column's value as text (Null as
// ""), in the table's order.
using TextRow = std::map<std::string, std::string>;
inline std::vector<TextRow> ReadRows(const std::string& path, std::u16string_view table) {
  std::vector<TextRow> rows;
  WithDatabase(
      path,
      [&](objects::Database& db) {
        auto rs = db.TableDefs->Find(table)->OpenRecordset();
        auto fields = rs->GetFields();
        for (; !rs->IsEOF(); rs->MoveNext()) {
          TextRow row;
          for (int32_t i = 0; i < fields->Count(); ++i) {
            auto f = fields->Item(rt::Variant(i));
            row[rt::Utf16ToUtf8(f->Name)] = rt::Utf16ToUtf8(rt::CStr(f->Value()));
          }
          rows.push_back(std::move(row));
        }
        rs->Close();
      },
      true);
  return rows;
}

// Changes the first row of the table whose column `key` holds keyValue:
// column gets value. Fails the test when there is no such row.
inline void EditRow(const std::string& path, std::u16string_view table, std::u16string_view key,
                    std::u16string_view keyValue, std::u16string_view column, const rt::Variant& value) {
  WithDatabase(path, [&](objects::Database& db) {
    auto rs = db.TableDefs->Find(table)->OpenRecordset();
    auto fields = rs->GetFields();
    for (; !rs->IsEOF(); rs->MoveNext()) {
      if (rt::CStr(fields->Item(rt::Variant(std::u16string(key)))->Value()) != keyValue) continue;
      rs->Edit();
      fields->Item(rt::Variant(std::u16string(column)))->SetValue(value);
      rs->Update();
      rs->Close();
      return;
    }
    ADD_FAILURE() << "no row " << rt::Utf16ToUtf8(keyValue);
  });
}

class CoreSession {
 public:
  using HostHandler = std::function<std::string(const std::string& method, const std::string& params)>;

  // Starts the core in a private folder; extraEnv ("NAME=value") is added to
  // its environment (an entry given there wins over the harness's own). The
  // password pepper and the runtime key of the caller's environment are not
  // passed on: the core uses the defaults of a fresh installation, its
  // settings under the private APPDATA. The core watches parent (this
  // process when 0) as the host it serves.
  explicit CoreSession(std::vector<std::string> extraEnv = {}, pid_t parent = 0) : parent_(parent) {
    start(std::move(extraEnv));
  }
  ~CoreSession() { stop(); }
  CoreSession(const CoreSession&) = delete;
  CoreSession& operator=(const CoreSession&) = delete;

  // The private folder (LOCALAPPDATA and APPDATA of the core) and a path in it.
  const std::string& Folder() const { return folder_.path(); }
  std::string Path(const std::string& name) const { return folder_.path() + "/" + name; }
  std::string LogText() const {
    return app::test::ReadWholeFile(folder_.path() + "/QuorindaleStudio/logs/crash.log");
  }

  // Calls a method with a params object (JSON text) and returns its answer.
  // ui.* requests of the core that arrive meanwhile go to the host handler
  // (without one they get an error answer); notifications are kept.
  Answer Call(std::string_view method, std::string_view params = "{}") {
    const std::string id = "t-" + std::to_string(++counter_);
    app::test::SendFrame(host_, R"({"jsonrpc":"2.0","id":")" + id + R"(","method":")" + std::string(method) +
                                    R"(","params":)" + std::string(params) + R"(,"meta":{"operationId":"op-)" +
                                    std::to_string(counter_) + R"("}})");
    return ReadUntil(id, method);
  }

  // Sends a whole request frame of the test's own making (its id must be
  // idOfFrame) and returns the answer.
  Answer CallFrame(const std::string& frame, const std::string& idOfFrame) {
    app::test::SendFrame(host_, frame);
    return ReadUntil(idOfFrame, "a request of the test");
  }

  // Sends whole request frames of the test's own making in one write, so
  // that the core reads them all in one pump (a request and the op.cancel
  // that names it), and returns the answer with the id idOfAnswer.
  Answer CallFrames(const std::vector<std::string>& frames, const std::string& idOfAnswer) {
    std::string bytes;
    for (const std::string& f : frames) bytes += app::test::FrameBytes(f);
    app::test::SendRaw(host_, bytes);
    return ReadUntil(idOfAnswer, "a request of the test");
  }

  // Answers the core's ui.* requests: the handler returns the result JSON,
  // or "" to leave the request unanswered.
  void OnHostRequest(HostHandler handler) { host_handler_ = std::move(handler); }

  // Writes one frame of the test's own making and reads nothing.
  void Send(const std::string& frame) { app::test::SendFrame(host_, frame); }
  // The next frame the core writes, whatever it is; nullopt when none comes
  // within timeoutMs.
  std::optional<std::string> NextFrame(uint32_t timeoutMs = 30000) { return app::test::ReadCoreFrame(host_, timeoutMs); }

  // Waits up to timeoutMs for the core process to end: true (with its
  // waitpid status) when it did; it is not asked to shut down afterwards.
  bool Ended(uint32_t timeoutMs, int* status = nullptr) {
    if (core_ <= 0 || !sys::WaitChild(core_, timeoutMs, status)) return false;
    core_ = 0;
    return true;
  }

  // The notifications the core wrote so far, oldest first; the list is
  // emptied. The answer of a request served after them marks that all have
  // arrived (not a ping's: the control methods overtake everything).
  std::vector<Notification> TakeNotifications() {
    const std::string id = "sync-" + std::to_string(++counter_);
    app::test::SendFrame(host_, R"({"jsonrpc":"2.0","id":")" + id + R"(","method":"db.getCapabilities","params":{}})");
    ReadUntil(id, "db.getCapabilities");
    std::vector<Notification> out(notifications_.begin(), notifications_.end());
    notifications_.clear();
    return out;
  }

 private:
  Answer ReadUntil(const std::string& id, std::string_view method) {
    for (;;) {
      std::optional<std::string> frame = app::test::ReadCoreFrame(host_, 30000);
      if (!frame) {
        ADD_FAILURE() << "no answer to " << method;
        Answer none;
        none.raw = "<no answer>";
        return none;
      }
      const std::string frameId = app::test::JsonPointer(*frame, "/id");
      const std::string frameMethod = app::test::JsonPointer(*frame, "/method");
      if (frameId == id) return Parse(*frame);
      if (frameMethod == "<missing>") continue;  // an answer to someone else
      if (frameId == "<missing>") {
        notifications_.push_back({frameMethod, app::test::JsonPointer(*frame, "/params")});
      } else {
        answerHost(frameId, frameMethod, app::test::JsonPointer(*frame, "/params"));
      }
    }
  }


 public:
  // Opens a database file in the core; fails the test when it does not open.
  Answer Open(const std::string& path, bool readOnly = false) {
    Answer a = Call("db.open", "{\"filePath\":" + Quote(path) + ",\"readOnly\":" + (readOnly ? "true" : "false") + "}");
    EXPECT_TRUE(a.ok) << a.raw;
    return a;
  }

  // Ends the core (core.shutdown) and starts a fresh one in the same folder.
  void Restart(std::vector<std::string> extraEnv = {}) {
    stop();
    start(std::move(extraEnv));
  }

 private:
  static Answer Parse(const std::string& frame) {
    using app::test::JsonPointer;
    Answer a;
    a.raw = frame;
    a.ok = JsonPointer(frame, "/result/ok") == "true";
    a.data = JsonPointer(frame, "/result/data");
    if (!a.ok) {
      a.code = JsonPointer(frame, "/result/error/code");
      if (a.code == "<missing>") a.code = JsonPointer(frame, "/error/code");
      a.category = JsonPointer(frame, "/result/error/category");
      a.source = JsonPointer(frame, "/result/error/source");
      a.message = JsonPointer(frame, "/result/error/message");
      if (a.message == "<missing>") a.message = JsonPointer(frame, "/error/message");
      a.fieldName = JsonPointer(frame, "/result/error/fieldName");
      a.constraintName = JsonPointer(frame, "/result/error/constraintName");
      const std::string n = JsonPointer(frame, "/result/error/nativeCode");
      a.nativeCode = n == "<missing>" ? 0 : std::stoll(n);
    }
    return a;
  }

  void answerHost(const std::string& id, const std::string& method, const std::string& params) {
    std::string answer;
    if (host_handler_) {
      // The host answers with the bare result object ({"button":6}), not
      // with the core's envelope.
      const std::string result = host_handler_(method, params);
      if (result.empty()) return;
      answer = R"({"jsonrpc":"2.0","id":")" + id + R"(","result":)" + result + "}";
    } else {
      answer = R"({"jsonrpc":"2.0","id":")" + id +
               R"(","result":{"ok":false,"error":{"code":"NO_HOST_HANDLER","message":"The test answers no )" + method +
               R"(."},"data":null}})";
    }
    app::test::SendFrame(host_, answer);
  }

  void start(std::vector<std::string> extraEnv) {
    std::filesystem::create_directories(folder_.path() + "/QuorindaleStudio/logs");
    const std::string socket = folder_.path() + "/core-" + std::to_string(++starts_) + ".sock";
    server_ = sys::LocalServer();
    server_.Listen(socket);
    extraEnv.push_back("LOCALAPPDATA=" + folder_.path());
    extraEnv.push_back("APPDATA=" + folder_.path());
    // A request of many megabytes may take long on a busy machine.
    extraEnv.push_back("QD_FRAME_TIMEOUT_MS=120000");
    core_ = app::test::Spawn({app::test::CoreBinary(), "--pipe", socket, "--session", "test", "--parent",
                              std::to_string(parent_ > 0 ? parent_ : ::getpid())},
                             app::test::Environment({"LOCALAPPDATA=", "APPDATA=", "QUORINDALE_PASSWORD_PEPPER=",
                                                     "QUORINDALE_RUNTIME_KEY="},
                                                    extraEnv));
    auto conn = server_.AcceptOne(10000, ::getuid(), core_);
    if (!conn) {
      ADD_FAILURE() << "the core did not connect";
      return;
    }
    host_ = std::move(*conn);
    if (!app::test::ReadCoreFrame(host_)) ADD_FAILURE() << "no core.hello";
    app::test::SendFrame(host_, R"({"jsonrpc":"2.0","method":"host.hello","params":{"maxFrameBytes":16777216,"heartbeatMs":5000}})");
    notifications_.clear();
  }

  void stop() {
    if (core_ <= 0) return;
    app::test::SendFrame(host_, R"({"jsonrpc":"2.0","id":"bye","method":"core.shutdown","params":{}})");
    int status = 0;
    if (!sys::WaitChild(core_, 10000, &status)) sys::KillChild(core_);
    core_ = 0;
    host_.Close();
    server_.Close();
  }

  storage::testing::MemoryDir folder_;  // in memory where it can be: flushes cost nothing
  sys::LocalServer server_;
  sys::LocalConnection host_;
  pid_t core_ = 0;
  pid_t parent_ = 0;  // the host process the core watches; 0: this one
  int starts_ = 0;
  int counter_ = 0;
  std::deque<Notification> notifications_;
  HostHandler host_handler_;
};

}  // namespace core::test
