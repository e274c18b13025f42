// Three cores inserting, updating and deleting rows of one autonumbered
// table at once: every key and row token a core answers belongs to the row
// that core stored, no two inserts draw one autonumber, an acknowledged
// delete removed exactly its row, and the definition's row count stays
// exact.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/core_test_support.h"

namespace core {
namespace {

using test::Answer;
using test::CoreSession;

struct OwnRow {
  int64_t seq = 0;
  std::string note;   // the value of the last acknowledged update, "" before one
  std::string token;  // the last answered row token
};

// One core's view of its own rows, by the ids it was answered.
struct Writer {
  std::map<int64_t, OwnRow> live;
  std::set<int64_t> deleted;
  std::vector<std::string> faults;  // answers that a correct core never gives
  int refused = 0;                  // refusals for the other cores' locks
};

// A refusal for the other writers' locks changes nothing and is allowed;
// every other refusal is a fault of the core.
void NoteRefusal(Writer& w, const Answer& a, const std::string& what) {
  if (a.nativeCode == 3218 || a.nativeCode == 3260 || a.nativeCode == 3008) {
    ++w.refused;
    return;
  }
  w.faults.push_back(what + ": " + a.raw);
}

std::string InsertFields(int c, int64_t seq) {
  return "{\"writer\":" + std::to_string(c) + ",\"seq\":" + std::to_string(seq) + "}";
}

void TakeInsertAnswer(Writer& w, const Answer& a, const std::string& prefix, int64_t seq) {
  const std::string id = a.Get((prefix + "/keyValues/id").c_str());
  if (id == "<missing>") {
    w.faults.push_back("insert of seq " + std::to_string(seq) + " succeeded without its id: " + a.raw);
    return;
  }
  if (w.live.count(std::stoll(id)) || w.deleted.count(std::stoll(id))) {
    w.faults.push_back("insert of seq " + std::to_string(seq) + " answered the id of another insert: " + a.raw);
    return;
  }
  w.live[std::stoll(id)] = {seq, "", a.Get((prefix + "/rowToken").c_str())};
}

void RunWriter(CoreSession& core, int c, int ops, Writer& w) {
  for (int64_t seq = 0; seq < ops; ++seq) {
    // Inserts alone and in a batch, alternately.
    if (seq % 2 == 0) {
      const Answer a = core.Call("data.insertRow", "{\"tableName\":\"W\",\"fields\":" + InsertFields(c, seq) + "}");
      if (a.ok) TakeInsertAnswer(w, a, "", seq);
      else NoteRefusal(w, a, "insert of seq " + std::to_string(seq));
    } else {
      const Answer a = core.Call("data.applyChanges", "{\"changes\":[{\"op\":\"insert\",\"tableName\":\"W\",\"fields\":" +
                                                          InsertFields(c, seq) + "}]}");
      if (a.ok) TakeInsertAnswer(w, a, "/results/0", seq);
      else NoteRefusal(w, a, "batch insert of seq " + std::to_string(seq));
    }
    if (w.live.empty()) continue;
    // An update of the oldest live row, guarded by the token last answered
    // for it: a token of another row is refused as a conflict.
    if (seq % 3 == 0) {
      auto& [id, row] = *w.live.begin();
      const std::string note = "u" + std::to_string(seq);
      const Answer a = core.Call("data.updateRowByKey", "{\"tableName\":\"W\",\"keyValues\":{\"id\":" + std::to_string(id) +
                                                            "},\"rowToken\":" + test::Quote(row.token) +
                                                            ",\"changes\":{\"note\":\"" + note + "\"}}");
      if (a.ok) {
        row.note = note;
        row.token = a.Get("/rowToken");
      } else {
        NoteRefusal(w, a, "update of id " + std::to_string(id));
      }
    }
    // A delete of the newest live row, with its token.
    if (seq % 4 == 3) {
      const auto last = std::prev(w.live.end());
      const int64_t id = last->first;
      const Answer a = core.Call("data.deleteRowByKey", "{\"tableName\":\"W\",\"keyValues\":{\"id\":" +
                                                            std::to_string(id) + "},\"rowToken\":" +
                                                            test::Quote(last->second.token) + "}");
      if (a.ok) {
        w.live.erase(last);
        w.deleted.insert(id);
      } else {
        NoteRefusal(w, a, "delete of id " + std::to_string(id));
      }
    }
  }
}

TEST(SharedFileKeys, ThreeCoresAnswerTheKeysOfTheirOwnRows) {
  constexpr int kCores = 3;
  constexpr int kOps = 90;
  std::vector<std::unique_ptr<CoreSession>> cores;
  for (int c = 0; c < kCores; ++c) cores.push_back(std::make_unique<CoreSession>());
  CoreSession& owner = *cores[0];
  const std::string path = owner.Path("keys.accdb");
  test::MakeDatabase(path, {u"CREATE TABLE W (id AUTOINCREMENT PRIMARY KEY, writer LONG, seq LONG, note TEXT(20))",
                            u"CREATE UNIQUE INDEX WriterSeq ON W (writer, seq)"});
  for (auto& core : cores) core->Open(path);

  std::vector<Writer> writers(kCores);
  std::vector<std::thread> threads;
  for (int c = 0; c < kCores; ++c) threads.emplace_back([&, c] { RunWriter(*cores[c], c, kOps, writers[c]); });
  for (std::thread& t : threads) t.join();
  for (auto& core : cores) core->Call("db.close");

  std::map<int64_t, test::TextRow> stored;
  for (test::TextRow& row : test::ReadRows(path, u"W")) stored[std::stoll(row.at("id"))] = std::move(row);
  size_t live = 0;
  for (int c = 0; c < kCores; ++c) {
    SCOPED_TRACE("core " + std::to_string(c));
    const Writer& w = writers[c];
    for (const std::string& fault : w.faults) ADD_FAILURE() << fault;
    EXPECT_FALSE(w.live.empty() && w.deleted.empty()) << "every write was refused (" << w.refused << ")";
    live += w.live.size();
    for (const auto& [id, row] : w.live) {
      const auto at = stored.find(id);
      if (at == stored.end()) {
        ADD_FAILURE() << "id " << id << " answered for seq " << row.seq << " is not stored";
        continue;
      }
      EXPECT_EQ(at->second.at("writer"), std::to_string(c)) << "id " << id;
      EXPECT_EQ(at->second.at("seq"), std::to_string(row.seq)) << "id " << id;
      EXPECT_EQ(at->second.at("note"), row.note) << "id " << id;
    }
    for (int64_t id : w.deleted) EXPECT_FALSE(stored.count(id)) << "deleted id " << id << " is still stored";
  }
  // Nothing but the acknowledged rows, and a definition that counts them.
  EXPECT_EQ(stored.size(), live);
  const Answer verify = owner.Call("db.verifyOnly", "{\"filePath\":" + test::Quote(path) + "}");
  EXPECT_EQ(verify.Get("/errors"), "0") << verify.raw;
}

}  // namespace
}  // namespace core
