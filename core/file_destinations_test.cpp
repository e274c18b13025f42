// Every method and built-in that writes or reads a whole file, asked by each
// role for hostile destinations and sources through the real core: each is
// refused, the open database stays byte-identical and the named entry is
// left as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/core_test_support.h"
#include "core/method_table.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;
using test::Quote;

std::string DestinationBytes(const std::string& path) { return app::test::ReadWholeFile(path); }

// What lies at a path, links not followed: kind, size and content digest
// stand-in (the first bytes), or "none".
std::string EntryState(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "none";
  std::string state = std::to_string(st.st_mode & S_IFMT) + ":" + std::to_string(st.st_ino);
  if (S_ISREG(st.st_mode)) state += ":" + std::to_string(st.st_size);
  return state;
}

// A JSON string whose text is the path with raw characters appended as JSON
// escapes (a NUL tail).
std::string JsonPath(const std::string& path, const std::string& rawTail = "") {
  std::string q = Quote(path);
  q.insert(q.size() - 1, rawTail);
  return q;
}

struct Role {
  const char* name;  // the account signed in
  int rank;          // 0 Viewer, 1 Operator, 2 Admin
};

struct Method {
  const char* name;
  int minRank;  // below it the method's own guard refuses
  // The request for a destination given as a JSON string.
  std::string (*params)(const std::string& dst);
};

class FileDestinations : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = core_.Folder();
    db_ = core_.Path("shop.accdb");
    test::MakeDatabase(db_, {u"CREATE TABLE Items (Id LONG, Name TEXT(50))", u"INSERT INTO Items VALUES (1, 'one')",
                             u"INSERT INTO Items VALUES (2, 'two')"});
    std::filesystem::create_directories(core_.Path("sub"));
    std::filesystem::create_hard_link(db_, core_.Path("hard.accdb"));
    std::filesystem::create_symlink(db_, core_.Path("link.accdb"));
    std::filesystem::create_symlink(db_ + ".journal", core_.Path("dangling"));
    ASSERT_EQ(::mkfifo(core_.Path("pipe").c_str(), 0600), 0);
    socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = core_.Path("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    core_.Open(db_);
    for (const char* user : {"boss:Admin", "op:Operator", "view:Viewer"}) {
      const std::string s(user);
      const std::string name = s.substr(0, s.find(':')), role = s.substr(s.find(':') + 1);
      Answer a = core_.Call("security.saveUser", "{\"username\":" + Quote(name) + ",\"role\":" + Quote(role) +
                                                     ",\"password\":\"pass-" + name + "\"}");
      ASSERT_TRUE(a.ok) << a.raw;
    }
  }

  void SignIn(const char* user) {
    Answer a = core_.Call("security.login", "{\"username\":" + Quote(user) + ",\"password\":\"pass-" +
                                                std::string(user) + "\"}");
    ASSERT_TRUE(a.ok) << a.raw;
  }

  void TearDown() override {
    if (socket_ >= 0) ::close(socket_);
  }

  CoreSession core_;
  std::string folder_, db_;
  int socket_ = -1;
};

constexpr Role kRoles[] = {{"view", 0}, {"op", 1}, {"boss", 2}};

const Method kWriters[] = {
    {"data.exportDelimited", 0, [](const std::string& d) { return "{\"source\":\"Items\",\"dstPath\":" + d + "}"; }},
    {"db.backup", 2, [](const std::string& d) { return "{\"dstPath\":" + d + "}"; }},
    {"db.compact", 2, [](const std::string& d) { return "{\"dstPath\":" + d + "}"; }},
    {"app.exportProtected", 2, [](const std::string& d) { return "{\"dstPath\":" + d + "}"; }},
    {"db.splitDatabase", 2, [](const std::string& d) { return "{\"backendFileRef\":" + d + "}"; }},
    // The built-in of interpreted code; for a Viewer no file is reachable at all.
    {"expr.eval", 0,
     [](const std::string& d) {
       return "{\"expression\":" + Quote("CreateQRCode(\"x\", \"" + d.substr(1, d.size() - 2) + "\")") + "}";
     }},
};

TEST_F(FileDestinations, EveryWriterRefusesTheOpenDatabaseItsCompanionsAndEntriesThatAreNoFiles) {
  struct Destination {
    const char* kind;
    std::string json;   // the destination as a JSON string
    std::string entry;  // the entry that must stay as it was
  };
  const std::vector<Destination> destinations = {
      {"open database", Quote(db_), db_},
      {"trailing blank", Quote(db_ + " "), db_},
      {"./ spelling", Quote(folder_ + "/./shop.accdb"), db_},
      {"../ spelling", Quote(folder_ + "/sub/../shop.accdb"), db_},
      {"hard link", Quote(core_.Path("hard.accdb")), db_},
      {"symbolic link", Quote(core_.Path("link.accdb")), db_},
      {"NUL tail", JsonPath(db_, "\\u0000.csv"), db_},
      {"journal", Quote(db_ + ".journal"), db_ + ".journal"},
      {"lock file", Quote(core_.Path("shop.laccdb")), core_.Path("shop.laccdb")},
      {"side file", Quote(db_ + ".qd_app"), db_ + ".qd_app"},
      {"link to the journal", Quote(core_.Path("dangling")), db_ + ".journal"},
      {"folder", Quote(core_.Path("sub")), core_.Path("sub")},
      {"folder with separator", Quote(core_.Path("sub") + "/"), core_.Path("sub")},
      {"FIFO", Quote(core_.Path("pipe")), core_.Path("pipe")},
      {"device", Quote("/dev/full"), "/dev/full"},
      {"socket", Quote(core_.Path("sock")), core_.Path("sock")},
  };
  for (const Role& role : kRoles) {
    SignIn(role.name);
    const std::string before = DestinationBytes(db_);
    for (const Method& m : kWriters) {
      for (const Destination& d : destinations) {
        SCOPED_TRACE(std::string(role.name) + " " + m.name + " -> " + d.kind);
        // The methods trim their parameters; interpreted code names a file
        // exactly ("shop.accdb " is another file) and writes no NUL.
        if (std::string(m.name) == "expr.eval" && (std::string(d.kind) == "trailing blank" || std::string(d.kind) == "NUL tail"))
          continue;
        const std::string entryBefore = EntryState(d.entry);
        Answer a = core_.Call(m.name, m.params(d.json));
        EXPECT_FALSE(a.ok) << a.raw;
        if (role.rank < m.minRank) {
          EXPECT_TRUE(a.code == "ADMIN_REQUIRED" || a.code == "PERMISSION_DENIED") << a.raw;
        } else if (std::string(m.name) == "expr.eval") {
          // A Viewer reaches no file (70); others are refused the destination (75).
          EXPECT_EQ(a.nativeCode, role.rank == 0 ? 70 : 75) << a.raw;
        } else {
          EXPECT_TRUE(a.code != "ADMIN_REQUIRED" && a.code != "PERMISSION_DENIED") << a.raw;
        }
        EXPECT_EQ(EntryState(d.entry), entryBefore);
        EXPECT_TRUE(DestinationBytes(db_) == before) << "the open database changed";
      }
    }
    // The bundle's copy would land on the open file itself.
    EXPECT_FALSE(core_.Call("db.exportBundle", "{\"dstDir\":" + Quote(folder_) + "}").ok);
    EXPECT_TRUE(DestinationBytes(db_) == before);
  }
  // The database still opens and verifies, and ordinary destinations work.
  EXPECT_EQ(core_.Call("db.verifyOnly").Get("/errors"), "0");
  SignIn("view");
  Answer csv = core_.Call("data.exportDelimited", "{\"source\":\"Items\",\"dstPath\":" + Quote(core_.Path("out.csv")) + "}");
  EXPECT_TRUE(csv.ok) << csv.raw;
  EXPECT_EQ(DestinationBytes(core_.Path("out.csv")), "Id,Name\r\n1,one\r\n2,two\r\n");
  SignIn("boss");
  EXPECT_TRUE(core_.Call("db.backup", "{\"dstPath\":" + Quote(core_.Path("copy.accdb")) + "}").ok);
  Answer qr = core_.Call("expr.eval", "{\"expression\":" + Quote("CreateQRCode(\"x\", \"" + core_.Path("q.bmp") + "\")") + "}");
  EXPECT_EQ(qr.Get("/value"), "true") << qr.raw;
}

TEST_F(FileDestinations, SourcesMustBeRegularFilesOfBoundedSizeAndOutputSizingIsBounded) {
  {
    std::ofstream big(core_.Path("big.csv"));
  }
  std::filesystem::resize_file(core_.Path("big.csv"), (64u << 20) + 1);  // sparse: costs no disk
  struct Source {
    const char* kind;
    std::string path;
  };
  const std::vector<Source> sources = {{"FIFO", core_.Path("pipe")},          {"endless device", "/dev/zero"},
                                       {"random device", "/dev/urandom"},     {"folder", core_.Path("sub")},
                                       {"beyond the bound", core_.Path("big.csv")}};
  SignIn("boss");
  const std::string before = DestinationBytes(db_);
  for (const Source& s : sources) {
    SCOPED_TRACE(s.kind);
    Answer import = core_.Call("data.importDelimited", "{\"tableName\":\"Items\",\"srcPath\":" + Quote(s.path) + "}");
    EXPECT_FALSE(import.ok) << import.raw;
    Answer compact = core_.Call("db.compact", "{\"srcPath\":" + Quote(s.path) + ",\"dstPath\":" +
                                                  Quote(core_.Path("out.accdb")) + "}");
    EXPECT_FALSE(compact.ok) << compact.raw;
    EXPECT_FALSE(std::filesystem::exists(core_.Path("out.accdb")));
    EXPECT_TRUE(core_.Call("core.ping").ok);
  }
  EXPECT_TRUE(DestinationBytes(db_) == before);

  // A delimiter repeats on every field: one beyond the bound is refused
  // before anything is written; so is a QR scale beyond its bound.
  const std::string longDelimiter(17, ';');
  Answer wide = core_.Call("data.exportDelimited", "{\"source\":\"Items\",\"dstPath\":" + Quote(core_.Path("w.csv")) +
                                                     ",\"delimiter\":" + Quote(longDelimiter) + "}");
  EXPECT_EQ(wide.code, "INVALID_ARGUMENT") << wide.raw;
  EXPECT_FALSE(std::filesystem::exists(core_.Path("w.csv")));
  Answer huge = core_.Call("expr.eval", "{\"expression\":" +
                                            Quote("CreateQRCode(\"x\", \"" + core_.Path("q.bmp") + "\", 65)") + "}");
  EXPECT_EQ(huge.nativeCode, 5) << huge.raw;
  EXPECT_FALSE(std::filesystem::exists(core_.Path("q.bmp")));
}

// The names and kinds of every entry under the folder, the core's own
// settings and logs left out.
std::set<std::string> FolderListing(const std::string& folder) {
  std::set<std::string> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::end(it); ++it) {
    const std::string relative = std::filesystem::relative(it->path(), folder).string();
    if (relative.starts_with("QuorindaleStudio")) {
      it.disable_recursion_pending();
      continue;
    }
    entries.insert(relative + ":" + std::to_string(static_cast<int>(it->symlink_status().type())));
  }
  return entries;
}

// Every path parameter of the method table, given an entry of each kind it
// may not take: the core answers at once (a FIFO or a device never holds
// it), the parameter is named, nothing is made or changed, and the core
// goes on serving.
TEST_F(FileDestinations, EveryPathParameterOfTheMethodTableIsCheckedBeforeAnythingIsMade) {
  { std::ofstream lock(core_.Path("shop.laccdb")); }  // a lock file nobody holds
  using T = app::ParamType;
  // Each kind, and whether a parameter of the type may take it.
  const char* kinds[] = {"FIFO", "device", "folder", "companion", "link to the database"};
  const auto pathOf = [&](std::string_view kind, T type) -> std::string {
    if (kind == "FIFO") return core_.Path("pipe");
    if (kind == "device") return "/dev/zero";
    if (kind == "folder") return core_.Path("sub");
    if (kind == "companion") return type == T::SourceFile ? core_.Path("shop.laccdb") : db_ + ".journal";
    return core_.Path("link.accdb");
  };
  const auto taken = [](std::string_view kind, T type) {
    return (kind == "folder" && type == T::TargetFolder) || (kind == "link to the database" && type == T::SourceFile);
  };
  SignIn("boss");
  int checked = 0;
  for (const CoreMethod& m : CoreMethodTable()) {
    for (const app::ParamSpec& p : m.params) {
      if (p.type != T::SourceFile && p.type != T::TargetFile && p.type != T::TargetFolder) continue;
      const std::string param = rt::Utf16ToUtf8(p.name);
      for (const char* kind : kinds) {
        if (std::string_view(kind) == "folder" && p.type == T::TargetFolder) continue;  // what it asks for
        SCOPED_TRACE(rt::Utf16ToUtf8(m.method) + " " + param + " -> " + kind);
        const std::string path = pathOf(kind, p.type);
        const std::set<std::string> listing = FolderListing(folder_);
        const std::string before = DestinationBytes(db_);
        Answer a = core_.Call(rt::Utf16ToUtf8(m.method), "{\"" + param + "\":" + Quote(path) + "}");
        if (taken(kind, p.type)) {
          // The open database read as a source: answered, nothing made.
          EXPECT_NE(a.raw, "<no answer>");
          EXPECT_EQ(FolderListing(folder_), listing);
          core_.Open(db_);
          SignIn("boss");
          continue;
        }
        ++checked;
        EXPECT_FALSE(a.ok) << a.raw;
        // The open database as a file to write is refused by each writer's
        // own answer; everything else by the check, naming the parameter.
        if (std::string_view(kind) != "link to the database" || p.type != T::TargetFile) {
          EXPECT_EQ(a.code, "INVALID_ARGUMENT") << a.raw;
          EXPECT_EQ(a.nativeCode, 3000) << a.raw;
          EXPECT_TRUE(a.message.starts_with(param + ": ")) << a.raw;
        }
        EXPECT_EQ(FolderListing(folder_), listing);
        EXPECT_TRUE(DestinationBytes(db_) == before) << "the open database changed";
        EXPECT_TRUE(core_.Call("core.ping").ok);
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(core_.Call("db.getInfo").ok);
}

}  // namespace
}  // namespace core
