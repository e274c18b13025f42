// Protected runtimes: export from an open database, then load, sign-in and
// the refusals inside one, and tampering refused, through the core over its
// socket.
#include "core/protected_runtime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "automation/text.h"
#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

// Distinctive texts that Fill puts into a form's caption and a module's code, so that finding
// either in the exported file proves a leak.
constexpr const char* kFormMarker = "FORM-TEXT-THAT-MUST-NOT-LEAK";
constexpr const char* kModuleMarker = "MODULE-TEXT-THAT-MUST-NOT-LEAK";

// Bytes of the file contain the text as UTF-8 or as UTF-16LE.
bool FileHolds(const std::string& path, const std::string& text) {
  const std::string bytes = app::test::ReadWholeFile(path);
  std::string wide;
  // Each character is followed by a zero byte, which is its UTF-16LE form as long as the text is
  // ASCII: "AB" becomes the bytes 41 00 42 00.
  for (char c : text) wide += std::string{c, '\0'};
  return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// Each test gets its own core session with the source database open. runtime_ is only a path until
// a test calls Export.
class Protected : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = core_.Path("source.accdb");
    runtime_ = core_.Path("runtime.accdb");
    test::MakeDatabase(source_, {u"CREATE TABLE Customers (Id LONG PRIMARY KEY, Name TEXT(40))",
                                 u"INSERT INTO Customers (Id, Name) VALUES (1, 'Ada')"});
    core_.Open(source_);
  }
  // Saves two forms, a report and a module, so an export holds 1 marker + 4 objects + 1
  // configuration = 6 store rows, or 7 with accounts. The configuration has spaces round the
  // title, runtimeMode off and no start-up form, to show that the export trims, overrides and
  // falls back to the first form.
  void Fill(bool withUsers) {
    Call("app.saveForm", std::string(R"({"formName":"Main","definition":{"caption":")") + kFormMarker + R"("}})");
    Call("app.saveForm", R"({"formName":"Second","definition":{}})");
    Call("app.saveReport", R"({"reportName":"Sales","definition":{"r":1}})");
    Call("app.saveModule", std::string(R"({"moduleName":"Util","code":"' )") + kModuleMarker + R"("})");
    Call("app.saveConfig", R"({"config":{"appTitle":" Shop ","theme":"dark","runtimeMode":false}})");
    if (withUsers) {
      Call("security.saveUser", R"({"username":"boss","role":"admin","password":"s3cret"})");
      Call("security.saveUser", R"({"username":"clerk","role":"viewer","password":"view1"})");
    }
  }
  void Call(const std::string& method, const std::string& params) {
    Answer a = core_.Call(method, params);
    // A failed ASSERT leaves only this helper; the calling test carries on, with the failure
    // recorded.
    ASSERT_TRUE(a.ok) << method << ": " << a.raw;
  }
  Answer Export(const std::string& dst) {
    return core_.Call("app.exportProtected", "{\"dstPath\":" + Quote(dst) + "}");
  }
  // A copy of the runtime with one store row changed; the answer of opening it.
  Answer OpenChanged(const std::string& name, const std::function<void(const std::string&)>& change) {
    // The runtime must have been exported before, and each name may be used once in a test, since
    // copy_file throws when the target exists. Working on a copy keeps runtime_ itself intact for
    // the next change.
    const std::string copy = core_.Path(name);
    std::filesystem::copy_file(runtime_, copy);
    change(copy);
    return core_.Call("db.open", "{\"filePath\":" + Quote(copy) + ",\"readOnly\":false}");
  }
  CoreSession core_;
  std::string source_, runtime_;
};

// Looks at the export from three sides: the answer, the raw bytes of the file and the rows of its
// store table.
TEST_F(Protected, AnExportSealsEverythingAndLeavesNoPlainTextInTheFile) {
  Fill(true);
  Answer e = Export(runtime_);
  ASSERT_TRUE(e.ok) << e.raw;
  const std::string bytes = std::to_string(std::filesystem::file_size(runtime_));
  // The 7 verified rows are the marker, two forms, a report, a module, the accounts and the
  // configuration. The size is read from the finished file, so the answer must give the published
  // length.
  EXPECT_EQ(e.data, R"({"exported":true,"protectedRuntime":true,"tableName":"QD_SysAppStore","startupForm":"Main",)"
                    R"("forms":2,"reports":1,"modules":1,"sealedUsers":2,"verifiedStoreRows":7,"verifyErrors":0,)"
                    R"("bytes":)" + bytes + "}");
  EXPECT_FALSE(FileHolds(runtime_, kFormMarker));
  EXPECT_FALSE(FileHolds(runtime_, kModuleMarker));
  EXPECT_FALSE(FileHolds(runtime_, "sha256$"));
  EXPECT_FALSE(std::filesystem::exists(runtime_ + ".stage_export.accdb"));
  EXPECT_FALSE(std::filesystem::exists(runtime_ + ".stage_compact.accdb"));
  EXPECT_EQ(core_.LogText().find("Exported clean Protected Runtime"), std::string::npos);  // activity is not logged
  // The source is unchanged and still open.
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"Main"})").Get("/definition/caption"), kFormMarker);

  core_.Call("db.close");
  // The indexes below rely on the order in which the export builds its rows: 0 is the marker, 1 to
  // 4 the objects, 5 the accounts and 6 the configuration.
  auto rows = test::ReadRows(runtime_, u"QD_SysAppStore");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0]["ObjKey"], "Meta:Protected");
  EXPECT_EQ(rows[0]["Payload"], "QD_PROTECTED_V2");
  EXPECT_EQ(rows[1]["ObjKey"], "Form:Main");
  EXPECT_EQ(rows[5]["ObjKey"], "Users:Sealed");
  EXPECT_EQ(rows[6]["ObjKey"], "Config:app_config");
  // Starts at 1 because the marker's payload is plain text by design.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_TRUE(rows[i]["Payload"].starts_with("QDENC1:")) << i;
  test::WithDatabase(runtime_, [](objects::Database& db) {
    for (const char16_t* gone : {u"QD_SysUsers", u"QD_SysSnapshots"}) EXPECT_FALSE(db.TableDefs->ContainsName(gone));
    // Only the program's own tables go; the user's table and its row must survive the export.
    EXPECT_EQ(db.TableDefs->Find(u"Customers")->OpenRecordset()->RecordCount(), 1);
  }, true);
}

TEST_F(Protected, ARuntimeOpensFromMemoryWithItsSealedAccountsAndRefusesDesign) {
  Fill(true);
  ASSERT_TRUE(Export(runtime_).ok);
  Answer open = core_.Open(runtime_);
  EXPECT_EQ(open.Get("/protectedRuntime"), "true");
  EXPECT_EQ(open.Get("/runtimeMode"), "true");
  EXPECT_EQ(open.Get("/appTitle"), "Shop");
  EXPECT_EQ(open.Get("/startupForm"), "Main");
  EXPECT_EQ(open.Get("/securityEnabled"), "true");
  // Asked before signing in, so it shows that the sealed accounts already guard the objects.
  EXPECT_EQ(core_.Call("app.listObjects").code, "AUTH_REQUIRED");
  EXPECT_EQ(core_.Call("security.login", R"({"username":"boss","password":"wrong"})").code, "INVALID_CREDENTIALS");
  ASSERT_TRUE(core_.Call("security.login", R"({"username":"boss","password":"s3cret"})").ok);

  // The form was saved as "Main"; the lookup must ignore case in a runtime too.
  EXPECT_EQ(core_.Call("app.getForm", R"({"formName":"main"})").Get("/definition/caption"), kFormMarker);
  // The module Util was exported, yet it is not in the list.
  EXPECT_EQ(core_.Call("app.listObjects").data,
            R"({"objects":[{"name":"Main","type":"Form"},{"name":"Second","type":"Form"},{"name":"Sales","type":"Report"}]})");
  Answer config = core_.Call("app.getConfig");
  // This is the text ProtectedAppConfig built from Fill's settings: title trimmed, runtimeMode
  // turned on, the first form as start-up form and singleWindowMode true.
  EXPECT_EQ(config.Get("/config"),
            R"({"startupForm":"Main","runtimeMode":true,"appTitle":"Shop","hideNavPane":true,"lockDesign":true,)"
            R"("autoBackupOnDdl":false,"singleWindowMode":true,"theme":"dark","protectedRuntime":true,"requireLogin":true})");
  EXPECT_EQ(config.Get("/protectedRuntime"), "true");
  EXPECT_EQ(core_.Call("security.listUsers").Get("/users/1/username"), "clerk");

  // Each entry gives a call and the words that begin its refusal; the rest of the message is the
  // same for all.
  const struct {
    const char* method;
    const char* params;
    const char* feature;
  } refused[] = {{"app.getModule", R"({"moduleName":"Util"})", "Reading VBA source code"},
                 {"app.saveForm", R"({"formName":"Main","definition":{}})", "Form design saving"},
                 {"app.exportProtected", R"({"dstPath":"/tmp/never.accdb"})", "Re-exporting a protected runtime"},
                 {"security.saveUser", R"({"username":"x","role":"admin","password":"xxxx"})", "User account modification"},
                 {"app.listSnapshots", R"({"objectType":"Form","objectName":"Main"})", "Viewing version snapshots"}};
  // The session is signed in as the admin account, so these refusals come from the runtime mode
  // and not from a missing role.
  for (const auto& r : refused) {
    Answer a = core_.Call(r.method, r.params);
    EXPECT_EQ(a.code, "PROTECTED_RUNTIME") << r.method;
    EXPECT_EQ(a.message, std::string(r.feature) + " is disabled in Protected Runtime mode.");
  }
  EXPECT_EQ(core_.LogText().find("Loaded encrypted app"), std::string::npos);  // activity is not logged
  // Closing forgets it all.
  core_.Call("db.close");
  // Opening an ordinary database in the same session shows that the runtime's state does not
  // outlive its file.
  EXPECT_EQ(core_.Open(source_).Get("/protectedRuntime"), "false");
}

// No accounts row is written here, leaving the marker, four objects and the configuration: 6 rows.
// The runtime must open without being taken for one whose accounts were removed.
TEST_F(Protected, WithoutActiveAccountsNoSignInIsSealed) {
  Fill(false);
  Answer e = Export(runtime_);
  EXPECT_EQ(e.Get("/sealedUsers"), "0");
  EXPECT_EQ(e.Get("/verifiedStoreRows"), "6");
  Answer open = core_.Open(runtime_);
  EXPECT_EQ(open.Get("/securityEnabled"), "false");
  EXPECT_EQ(core_.Call("app.getConfig").Get("/config/requireLogin"), "false");
}

TEST_F(Protected, TheDestinationMustBeAnotherFileAndStaysAsItWasOnFailure) {
  Fill(false);
  Answer same = Export(source_);
  EXPECT_EQ(same.nativeCode, 3000);
  EXPECT_EQ(same.message, "Protected export destination must be a different file from your source database.");
  const std::string link = core_.Path("alias.accdb");
  // The link has another path but leads to the same file, so a comparison of the texts would let
  // it through.
  std::filesystem::create_symlink(source_, link);
  EXPECT_EQ(Export(link).nativeCode, 3000);
  // The staging copy of a destination may not be the source either.
  const std::string tricky = core_.Path("trick");
  std::filesystem::create_symlink(source_, tricky + ".stage_export.accdb");
  EXPECT_EQ(Export(tricky).nativeCode, 3000);
  // Opening the source again shows that none of the refused exports replaced or deleted it.
  EXPECT_TRUE(core_.Open(source_).ok);
  EXPECT_EQ(core_.Call("app.exportProtected", R"({"dstPath":"  "})").message, "dstPath is required.");
  // The path is acceptable as a destination but its folder does not exist, so the export fails at
  // the staging copy, which reports the category IO.
  Answer noFolder = Export(core_.Path("missing/dir/out.accdb"));
  EXPECT_EQ(noFolder.code, "PROTECTED_EXPORT_FAILED");
  EXPECT_EQ(noFolder.category, "IO");
}

TEST_F(Protected, TamperedRuntimesAreRefusedAndLeaveNothingOpen) {
  Fill(true);
  ASSERT_TRUE(Export(runtime_).ok);
  core_.Call("db.close");
  // Runs one case on its own copy, so the changes do not add up. Besides the refusal it checks
  // that no database is left open afterwards.
  const auto tampered = [&](const std::string& name, const std::function<void(const std::string&)>& change) {
    Answer a = OpenChanged(name, change);
    EXPECT_EQ(a.code, "SECURITY_TAMPERED") << name << ": " << a.raw;
    EXPECT_EQ(a.nativeCode, 3033);
    EXPECT_EQ(a.message, "Protected application security integrity check failed (tampered or missing sealed "
                         "credentials). Database cannot be opened.");
    EXPECT_EQ(core_.Call("security.getStatus").code, "DB_NOT_OPEN") << name;
  };
  // A form written back in plain text.
  tampered("plain.accdb", [](const std::string& f) {
    // The text "{}" is a valid form definition but not a sealed payload, so it counts as a failure
    // to unseal.
    test::EditRow(f, u"QD_SysAppStore", u"ObjKey", u"Form:Main", u"Payload", rt::Variant(std::u16string(u"{}")));
  });
  // One character of a sealed payload changed.
  tampered("byte.accdb", [](const std::string& f) {
    std::u16string sealed;
    for (auto& r : test::ReadRows(f, u"QD_SysAppStore"))
      if (r["ObjKey"] == "Form:Second") sealed = rt::U(r["Payload"]);
    // The replacement always differs from the old character: an A becomes B, anything else becomes
    // A.
    sealed.back() = sealed.back() == u'A' ? u'B' : u'A';
    test::EditRow(f, u"QD_SysAppStore", u"ObjKey", u"Form:Second", u"Payload", rt::Variant(sealed));
  });
  // The sealed accounts removed while the configuration demands sign-in.
  tampered("nousers.accdb", [](const std::string& f) {
    // As a Meta row it is skipped before unsealing, so the loader sees no failure, only accounts
    // of length 0 while the configuration demands sign-in.
    test::EditRow(f, u"QD_SysAppStore", u"ObjKey", u"Users:Sealed", u"ObjType", rt::Variant(std::u16string(u"Meta")));
  });
  // The sealed configuration removed (it would have demanded sign-in).
  tampered("noconfig.accdb", [](const std::string& f) {
    // Here requireLogin reads as false because the configuration text is empty, so only the check
    // for the configuration row itself can refuse the file.
    test::EditRow(f, u"QD_SysAppStore", u"ObjKey", u"Config:app_config", u"ObjType", rt::Variant(std::u16string(u"Meta")));
  });
  // A store whose payload column cannot be read.
  tampered("damaged.accdb", [](const std::string& f) {
    test::WithDatabase(f, [](objects::Database& db) {
      // The marker search reads only ObjKey and still succeeds. The trouble comes in the second
      // pass, at the first row whose payload is needed.
      for (const char16_t* sql : {u"ALTER TABLE [QD_SysAppStore] DROP COLUMN [Payload]"}) {
        rt::Arg a[1] = {rt::Variant(std::u16string(sql))};
        db.Execute(rt::Args(a));
      }
    });
  });
  const std::string log = core_.LogText();
  EXPECT_NE(log.find("[FATAL] [CORE] [HandleDbOpen] Blocked opening tampered Protected Runtime database: plain.accdb"),
            std::string::npos);
  // The type is in lower case because the loader lowers it before logging; the name keeps its
  // case.
  EXPECT_NE(log.find("[ProtectedRuntime] Integrity/MAC failure decrypting form:Second"), std::string::npos);
  // This line comes from the case with the accounts removed: nothing failed to unseal, yet the
  // runtime was refused.
  EXPECT_NE(log.find("Tamper detected: decErrors=0, requireLogin=True, sealedUsersLen=0"), std::string::npos);

  // The untouched runtime still opens.
  EXPECT_TRUE(core_.Open(runtime_).ok);
}

TEST_F(Protected, ARuntimeSealedUnderAnotherInstallationsKeyDoesNotOpen) {
  Fill(false);
  ASSERT_TRUE(Export(runtime_).ok);
  // The file is not changed; only the key in the core's environment differs, so the refusal comes
  // from payloads sealed under the first key.
  core_.Restart({"QUORINDALE_RUNTIME_KEY=QD-XX-00000000-0000-0000-0000-000000000000"});
  Answer a = core_.Call("db.open", "{\"filePath\":" + Quote(runtime_) + "}");
  EXPECT_EQ(a.code, "SECURITY_TAMPERED") << a.raw;
  core_.Restart();  // the installation's own key again
  // The same file opens again, which shows that the refused attempt did not alter it.
  EXPECT_TRUE(core_.Open(runtime_).ok);
}

}  // namespace
}  // namespace core
