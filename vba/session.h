// One user's working session: the engine that opens its files, its open
// database, the interpreter's scopes and form session, and the services the
// window or the core that holds it lends to the layers below. The assembly
// point (main/main.cpp) makes one for the role it starts and hands it down;
// a function that works on "the open database" takes the session it works
// for, so two sessions in one process never see each other's files.
//
// The session lives in the interpreter's layer because its scopes do; the
// engine and the open database come from the layers below, and the window's
// and the core's services are plain callables those layers fill in.
// Everything runs on the session's one thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "vba/classic_link.h"
#include "vba/exec/interpreter_session.h"

namespace objects {
class Database;
class DBEngine;
}  // namespace objects

namespace vba {

// What the window holding a session does when the layers below open or close
// its database: its own open (with sign-in) and close (which also empties its
// panes), and its design lock. A member left empty keeps the session's own
// behaviour (reports/classic_database.h).
struct WindowServices {
  std::function<bool(const std::u16string& path, std::u16string& message)> openDatabaseFile;
  std::function<void()> closeDatabase;
  std::function<bool()> isDesignLocked;
};

// What the form layout loader (forms/layout_loader.h) remembers of a
// session's last loads: the remark on the last layout produced (approximate
// layouts) and the key (database path, "|", upper-cased trimmed name) of the
// form it belongs to; the key and record source of the last layout loaded.
struct LayoutLoadNote {
  std::u16string LayoutNote;
  std::u16string LayoutNoteKey;
  std::u16string LastLoadKey;
  std::u16string LastLoadRecordSource;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The engine of every open and create of this session, made on first use.
  objects::DBEngine& Engine();
  std::shared_ptr<objects::DBEngine> SharedEngine();
  // Uses engine from now on (the window's engine, which may be shared with
  // the core's data engine).
  void SetEngine(std::shared_ptr<objects::DBEngine> engine);

  // The open database, or null.
  const std::shared_ptr<objects::Database>& Database() const { return database_; }
  // Replaces the open database without closing the previous one; the
  // session's interpreted code runs against it from now on.
  void SetDatabase(std::shared_ptr<objects::Database> database);
  // The open database's path (its Name); empty when none is open.
  std::u16string DatabasePath() const;

  // The lock the session's own open keeps: the open database is a compiled
  // package (reports/classic_database.h opens and closes through the
  // window's services when it lent them, else itself).
  bool designLocked = false;
  // The window's runtime mode: its design commands are off while it is on.
  bool runtimeMode = false;

  // Lent by the window that holds the session; empty in the core and in a
  // session a test makes.
  WindowServices window;
  // What the module stores and the object catalog need of the classic
  // window: filled in by the window's state while it lives, the form-design
  // reader by the role that starts the window; empty elsewhere.
  ClassicWindowLink classicLink;

  // The interpreter of this session's runs: its scopes, form session
  // (whose database follows SetDatabase), limits and services.
  InterpreterSession interpreter;

  // Filled by the form layout loader on each load through this session.
  LayoutLoadNote layoutLoad;

 private:
  std::shared_ptr<objects::DBEngine> engine_;    // made on first use
  std::shared_ptr<objects::Database> database_;  // the open database, or null
};

}  // namespace vba
