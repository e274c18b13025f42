#include "sys/socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "sys/fs.h"
#include "sys/test_util.h"

namespace sys {
namespace {

using testing::RunInChild;
using testing::ScopedEnv;
using testing::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// A listening server and a connected pair, made in one process (the
// connection completes on the backlog before AcceptOne).
struct Pair {
  LocalConnection client;
  LocalConnection server;
};

Pair Connected(const std::string& path) {
  LocalServer listener;
  listener.Listen(path);
  auto client = LocalConnection::Connect(path, 1000);
  EXPECT_TRUE(client.has_value());
  auto server = listener.AcceptOne(1000, ::getuid(), ::getpid());
  EXPECT_TRUE(server.has_value());
  EXPECT_FALSE(listener.IsListening());
  EXPECT_FALSE(FileExists(path));  // listening stopped: the socket file is gone
  return Pair{std::move(*client), std::move(*server)};
}

TEST(SocketTest, PipeNamesMapIntoAPrivateFolder) {
  TempDir d;
  {
    ScopedEnv run("XDG_RUNTIME_DIR", d.path().c_str());
    EXPECT_EQ(PipeSocketPath("\\\\.\\pipe\\Quorindale.0123abcd"), d / "quorindale/Quorindale.0123abcd.sock");
    EXPECT_EQ(PipeSocketPath("\\\\.\\PIPE\\Quorindale.x"), d / "quorindale/Quorindale.x.sock");
    EXPECT_EQ(ModeOf(d / "quorindale"), 0700u);
    // Separators and dots from outside cannot leave the folder.
    EXPECT_EQ(PipeSocketPath("\\\\.\\pipe\\..\\../etc/x"), d / "quorindale/.._.._etc_x.sock");
    EXPECT_EQ(PipeSocketPath("/abs/path.sock"), "/abs/path.sock");
    EXPECT_EQ(ModeOf(d / "quorindale"), 0700u);
    // A folder left with wider permissions is narrowed again.
    ::chmod((d / "quorindale").c_str(), 0755);
    PipeSocketPath("Quorindale.y");
    EXPECT_EQ(ModeOf(d / "quorindale"), 0700u);
  }
  {
    ScopedEnv run("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv temp("TEMP", d.path().c_str());
    const std::string dir = d / ("quorindale-" + std::to_string(::getuid()));
    EXPECT_EQ(PipeSocketPath("\\\\.\\pipe\\Quorindale.z"), dir + "/Quorindale.z.sock");
    EXPECT_EQ(ModeOf(dir), 0700u);
  }
  {
    ScopedEnv run("XDG_RUNTIME_DIR", d.path().c_str());
    EXPECT_THROW(PipeSocketPath(std::string(120, 'n')), SysError);  // too long for an address
    EXPECT_THROW(PipeSocketPath(""), SysError);
  }
}

TEST(SocketTest, RoundTripAvailabilityAndHangUp) {
  TempDir d;
  const std::string path = d / "s.sock";
  {
    LocalServer probe;
    probe.Listen(path);
    EXPECT_EQ(ModeOf(path), 0600u);
  }
  Pair p = Connected(path);
  EXPECT_EQ(p.server.Peer().pid, ::getpid());
  EXPECT_EQ(p.client.Peer().uid, ::getuid());

  char buf[64];
  EXPECT_EQ(p.server.Available(), 0u);
  EXPECT_EQ(p.server.ReadSome(buf, sizeof buf), 0u);  // nothing there: does not block
  EXPECT_FALSE(p.server.WaitReadable(0));
  EXPECT_FALSE(p.server.IsHungUp());

  p.client.WriteAll("hello", 5);
  EXPECT_TRUE(p.server.WaitReadable(1000));
  EXPECT_EQ(p.server.Available(), 5u);
  EXPECT_EQ(p.server.ReadSome(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "hel");
  EXPECT_EQ(p.server.Available(), 2u);
  EXPECT_EQ(p.server.ReadSome(buf, sizeof buf), 2u);

  p.server.WriteAll("back", 4);
  ASSERT_TRUE(p.client.WaitReadable(1000));
  EXPECT_EQ(p.client.ReadSome(buf, sizeof buf), 4u);

  // Bytes sent before a close still arrive; the hang-up shows through poll.
  p.client.WriteAll("xy", 2);
  p.client.Close();
  EXPECT_TRUE(p.server.IsHungUp());
  EXPECT_TRUE(p.server.WaitReadable(0));
  EXPECT_EQ(p.server.ReadSome(buf, sizeof buf), 2u);
  EXPECT_EQ(p.server.ReadSome(buf, sizeof buf), 0u);
  EXPECT_TRUE(p.server.IsHungUp());
  try {
    p.server.WriteAll("z", 1);  // no SIGPIPE: an error instead
    FAIL() << "write to a closed peer succeeded";
  } catch (const SysError& e) {
    EXPECT_EQ(e.Errno(), EPIPE);
  }
}

TEST(SocketTest, WriteAllDeliversMoreThanTheSocketBuffer) {
  TempDir d;
  Pair p = Connected(d / "big.sock");
  std::vector<char> data(3 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  std::vector<char> got;
  std::thread reader([&] {
    char buf[65536];
    while (got.size() < data.size() && p.server.WaitReadable(5000)) {
      size_t n = p.server.ReadSome(buf, sizeof buf);
      if (n == 0 && p.server.IsHungUp()) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  p.client.WriteAll(data.data(), data.size());
  reader.join();
  EXPECT_TRUE(got == data);

  // Nobody reads now: the sliced write asks whether to go on while the
  // buffer stays full, and gives up when told so.
  static int asked;
  asked = 0;
  EXPECT_FALSE(p.client.WriteAllWhile(data.data(), data.size(), 10, [] { return ++asked < 3; }));
  EXPECT_EQ(asked, 3);
}

TEST(SocketTest, AcceptOneRefusesUnexpectedPeersAndKeepsWaiting) {
  TempDir d;
  const std::string path = d / "host.sock";
  LocalServer server;
  server.Listen(path);

  // A child connects but is not the process the host expects: it is closed
  // and the host goes on waiting until its time-out.
  pid_t stranger = ::fork();
  if (stranger == 0) {
    auto c = LocalConnection::Connect(path, 3000);
    if (!c) ::_exit(1);
    c->WaitReadable(3000);
    ::_exit(c->IsHungUp() ? 0 : 2);
  }
  EXPECT_FALSE(server.AcceptOne(300, ::getuid(), ::getpid()).has_value());
  int st = 0;
  ASSERT_EQ(::waitpid(stranger, &st, 0), stranger);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  EXPECT_TRUE(server.IsListening());

  // A peer of another user is refused the same way.
  {
    auto c = LocalConnection::Connect(path, 1000);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(server.AcceptOne(100, ::getuid() + 1, 0).has_value());
    EXPECT_TRUE(c->WaitReadable(1000));
    EXPECT_TRUE(c->IsHungUp());
  }

  // The expected child is accepted.
  pid_t child = ::fork();
  if (child == 0) {
    auto c = LocalConnection::Connect(path, 3000);
    if (!c) ::_exit(1);
    c->WriteAll("hi", 2);
    char b[2];
    if (!c->WaitReadable(3000) || c->ReadSome(b, 2) != 2) ::_exit(3);
    ::_exit(0);
  }
  auto conn = server.AcceptOne(3000, ::getuid(), child);
  ASSERT_TRUE(conn.has_value());
  EXPECT_EQ(conn->Peer().pid, child);
  char b[2];
  ASSERT_TRUE(conn->WaitReadable(3000));
  EXPECT_EQ(conn->ReadSome(b, 2), 2u);
  conn->WriteAll("ok", 2);
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

TEST(SocketTest, ListenAndConnectRefuseWhatIsNotOurs) {
  TempDir d;
  std::ofstream(d / "plain") << "x";
  LocalServer s;
  try {
    s.Listen(d / "plain");
    FAIL() << "listened over a regular file";
  } catch (const SysError& e) {
    EXPECT_EQ(e.Errno(), EEXIST);
  }
  EXPECT_TRUE(FileExists(d / "plain"));

  // A socket file left behind by a server that died is replaced.
  {
    const std::string stale = d / "stale.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(FileExists(stale));
    EXPECT_FALSE(LocalConnection::Connect(stale, 50).has_value());  // nobody listens
    LocalServer fresh;
    fresh.Listen(stale);
    EXPECT_TRUE(LocalConnection::Connect(stale, 500).has_value());
  }

  EXPECT_FALSE(LocalConnection::Connect(d / "none.sock", 50).has_value());
  EXPECT_FALSE(LocalConnection::Connect(d / "plain", 50).has_value());
}

}  // namespace
}  // namespace sys
