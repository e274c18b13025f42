// The platform object: one process-wide service object, WinPal, whose facets
// give the rest of the system Dictionaries, path and file services, the lock
// file test, page-range locks, text files, per-user settings, document
// launching, interface font defaults and guarded procedure calls for
// interpreted code. Dialogs are no facet of it: they are shown through the
// dialog service of whoever asks (platform::Dialogs over the service a
// session or a window holds), so two sessions never answer each other's boxes.
//
// Reach it through an accessor, call one operation and drop the reference:
//
//   platform::WinPalFiles()->CombinePath(folder, name);
//   platform::GetWinPal()->GetSettings()->GetSetting(app, section, key, def);
//   std::shared_ptr<rt::Dictionary> d = platform::NewDictionary();
//
// Every facet is a view of the same object: its state (the allow list of the
// interop facet) is shared by all of them and lasts until the process ends
// (rt::ShutdownSingletons). One thread per process; nothing is locked.
//
// Failure is reported by the result (False, the empty text, 0, no object),
// never by raising, except where an operation says it raises.
//
// Paths on this platform: the text functions split at "\" and "/" and keep
// their rules for drive letters ("C:") and network paths ("\\server\share"),
// but every separator they insert is "/", and "/" alone is a root.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "automation/dictionary.h"
#include "automation/variant.h"

namespace platform {

class DialogService;

class IWinPalFiles;
class IWinPalSettings;
class IWinPalDialogs;
class IWinPalShell;
class IWinPalLauncher;
class IWinPalUiDefaults;
class IWinPalInterop;
class ITextEditor;

// Page size of the page-range locks.
inline constexpr int64_t kLockPageSize = 4096;

// ---- The root ---------------------------------------------------------------------

class IWinPal {
 public:
  virtual ~IWinPal() = default;
  virtual std::shared_ptr<IWinPalFiles> GetFiles() = 0;
  virtual std::shared_ptr<IWinPalSettings> GetSettings() = 0;
  virtual std::shared_ptr<IWinPalShell> GetShell() = 0;
  virtual std::shared_ptr<IWinPalLauncher> GetLauncher() = 0;
  virtual std::shared_ptr<IWinPalUiDefaults> GetUiDefaults() = 0;
  virtual std::shared_ptr<IWinPalInterop> GetInterop() = 0;

  // A new editor bound to a text-box control that answers Text, SelStart,
  // SelLength and (rich boxes) SelColor by member name.
  virtual std::shared_ptr<ITextEditor> NewTextBoxEditor(rt::ObjectPtr textBox) = 0;
  // A new empty Dictionary (keys compared exactly); null only when it could
  // not be made. Never raises.
  virtual std::shared_ptr<rt::Dictionary> NewDictionary() = 0;
  // Sets the length of an existing file (cuts or extends with zeros) and
  // flushes it. False when the file is missing, the length negative or the
  // change refused; nothing is created.
  virtual bool SetFileLength(std::u16string_view path, int64_t length) = 0;
  // Every line break (CR LF, lone CR, lone LF) written as CR LF.
  virtual std::u16string NormalizeNewlines(std::u16string_view text) = 0;
  // "WINDOWS": the name interpreted code and stored settings were written for.
  virtual std::u16string GetPlatformName() = 0;
};

// ---- Files and paths ------------------------------------------------------------

class IWinPalFiles {
 public:
  virtual ~IWinPalFiles() = default;
  // The separator the path functions insert: "/".
  virtual std::u16string GetPathSeparator() = 0;
  // folder and name (both trimmed) joined by one separator. An empty side
  // gives the other; a name with a drive ("D:x") or a network prefix ("\\",
  // "//") is returned as it stands; a name with one leading separator is
  // joined below the folder; a drive root, "/" or "\" keeps its separator.
  virtual std::u16string CombinePath(std::u16string_view folder, std::u16string_view name) = 0;
  // True for an existing entry that is not a folder; False for "".
  virtual bool FileExists(std::u16string_view path) = 0;
  // True for an existing folder; False for "".
  virtual bool FolderExists(std::u16string_view path) = 0;
  // Copies source to target (atomically: the target is the old file or the
  // whole copy). Without overwrite an existing target is left alone and the
  // result is False. False for an empty path or any failure.
  virtual bool CopyFile(std::u16string_view source, std::u16string_view target, bool overwrite) = 0;
  // Deletes a file (never a folder); False when nothing was deleted.
  virtual bool DeleteFile(std::u16string_view path) = 0;
  // Creates the folder (trimmed) and each missing parent; True when the
  // folder exists afterwards. False for "" and for a path naming a file.
  virtual bool CreateFolderTree(std::u16string_view path) = 0;
  // The temporary folder (TEMP, else TMPDIR, else /tmp), ending with "/".
  virtual std::u16string GetTempFolder() = 0;
  // Creates a new empty file with an unpredictable unique name
  // <temp folder><first three characters of prefix><random>.tmp and returns
  // its path; "" when no file could be created. Separators in the prefix
  // become "_", so the file always lies in the temporary folder.
  virtual std::u16string NewTempFilePath(std::u16string_view prefix) = 0;
  // LOCALAPPDATA when set, else APPDATA when set, else $XDG_DATA_HOME, else
  // ~/.local/share.
  virtual std::u16string GetLocalAppDataFolder() = 0;
  // <local app data>/QuorindaleStudio/Cache, created when missing (the path
  // is returned even when it could not be created).
  virtual std::u16string GetCacheFolder() = 0;
  // The last component (trailing separators ignored; ":" is no separator):
  // "C:\a\b.txt" -> "b.txt", "/a/b/" -> "b", "C:\" -> "".
  virtual std::u16string GetFileNamePart(std::u16string_view path) = 0;
  // The folder of the last component: "C:\a\b.txt" -> "C:\a", "C:\b" ->
  // "C:\", "/x" -> "/", "f.txt" -> "", "\\srv\share" -> itself.
  virtual std::u16string GetFolderPart(std::u16string_view path) = 0;
  // The extension of the last component with its dot, case kept: "a.b.c" ->
  // ".c"; "" when there is none or the only dot comes first (".profile").
  virtual std::u16string GetExtensionPart(std::u16string_view path) = 0;
  // True when the database's lock file exists beside it: Sales.accdb
  // (.accde, .accdr, .accdt) -> Sales.laccdb, old.mdb (.mde) -> old.ldb,
  // anything else -> the whole name + ".lock". False for "".
  virtual bool LockFileExists(std::u16string_view databasePath) = 0;
  // Locks, without waiting, every 4096-byte page that holds a byte of
  // [offset, offset + length) (at least the page of offset), shared or
  // exclusive, against other processes and other opens of the file. Returns
  // the lock's handle, 0 when the file cannot be opened for writing, the
  // offset is negative or the pages are locked elsewhere. Raises 6 when the
  // page numbers leave the 32-bit range or offset + length the 64-bit one.
  virtual intptr_t LockFileRange(std::u16string_view path, int64_t offset, int64_t length, bool exclusive) = 0;
  // Releases a lock taken by LockFileRange with the same offset and length
  // and closes its handle; True when the pages were unlocked. A handle this
  // object did not hand out (0, -1, one already released) gives False and
  // touches nothing. Raises 6 as LockFileRange does.
  virtual bool UnlockFileRange(intptr_t handle, int64_t offset, int64_t length) = 0;
  // The whole text of a file: UTF-8 with or without its byte-order mark,
  // UTF-16 LE with its mark (an odd last byte dropped); malformed UTF-8
  // becomes U+FFFD. "" for a missing, empty or unreadable file.
  virtual std::u16string ReadTextFile(std::u16string_view path) = 0;
  // Replaces the file with the text as UTF-8 without a byte-order mark,
  // atomically (a temporary file renamed over it: the old content stays
  // until the new one is complete). False when the folder is missing or the
  // write fails; "" writes an empty file.
  virtual bool WriteTextFileUtf8(std::u16string_view path, std::u16string_view text) = 0;
};

// ---- Settings -----------------------------------------------------------------------

// Per-user settings by application, section and key, in one file
// (<config folder>/QuorindaleStudio/settings.ini, written atomically; names
// compared without regard to case). No operation raises.
class IWinPalSettings {
 public:
  virtual ~IWinPalSettings() = default;
  // The stored value, or defaultValue when there is none or the store fails.
  virtual std::u16string GetSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                                    std::u16string_view defaultValue) = 0;
  // Stores the value; True when it was stored (False for an empty name).
  virtual bool SaveSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                           std::u16string_view value) = 0;
  // Deletes the setting, or the whole section when key is ""; True when
  // something was deleted.
  virtual bool DeleteSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key) = 0;
};

// ---- Dialogs ------------------------------------------------------------------------

// Modal dialogs through one dialog service (platform::Dialogs below binds
// them to the service of the session or window that asks). Without one (the
// windowless core, a test that lent none) every operation raises 5 with a
// text saying that no window is there to show them; nothing ever blocks
// waiting for a window that does not exist.
class IWinPalDialogs {
 public:
  virtual ~IWinPalDialogs() = default;
  // An open picker: filter is pairs of description and patterns, each
  // followed by a NUL (closing NULs optional); "" takes the database
  // filter, an empty title "Open Database". The chosen path trimmed, "" when
  // cancelled. The fourth argument is not used.
  virtual std::u16string ShowOpenFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                            std::u16string_view unused) = 0;
  // A save picker (asks before replacing a file): empty title "Save
  // Database", empty filter the .accdb and .mdb pair, empty default
  // extension "accdb". The chosen path trimmed, "" when cancelled.
  virtual std::u16string ShowSaveFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                            std::u16string_view defaultExtension) = 0;
  // A message box with the buttons, icon and default button of the style
  // value; the code of the button chosen (1 OK ... 7 No).
  virtual int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) = 0;
  // An input box; the text confirmed, "" when cancelled.
  virtual std::u16string ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                                      std::u16string_view defaultText) = 0;
};

// ---- Shell, launcher and interface defaults --------------------------------------

// Three operations kept for the interface's shape; they have no effect.
class IWinPalShell {
 public:
  virtual ~IWinPalShell() = default;
  virtual std::u16string ReservedText() = 0;                  // ""
  virtual bool ReservedRequest(std::u16string_view text) = 0;  // False
  virtual bool ReservedFlag() = 0;                             // False
};

// Opens a document, folder or address with the desktop's opener (xdg-open),
// started detached: the call returns once the opener runs, never waiting for
// the program it starts.
class IWinPalLauncher {
 public:
  virtual ~IWinPalLauncher() = default;
  // True when the opener was started for the target; False for "" or a
  // failure.
  virtual bool OpenWithShell(std::u16string_view target) = 0;
  // The outcome as a code: 42 started; 0 for an empty target; 2 the file
  // is missing; 3 its folder or the working folder is missing; 5 access
  // denied; 8 out of memory; 31 no opener available. parameters cannot be
  // handed to the desktop's opener and are not used.
  virtual int32_t OpenWithShellEx(std::u16string_view target, std::u16string_view parameters,
                                  std::u16string_view workingFolder) = 0;
};

class IWinPalUiDefaults {
 public:
  virtual ~IWinPalUiDefaults() = default;
  virtual std::u16string GetMonospaceFontName() = 0;  // "Consolas"
  virtual std::u16string GetUiFontName() = 0;         // "Segoe UI"
  virtual std::u16string GetAltUiFontName() = 0;      // "Segoe UI"
  virtual float GetUiFontSize() = 0;                  // 9 (points)
};

// ---- Guarded procedure calls --------------------------------------------------------

// Calls of library procedures that interpreted code declares. Only the
// procedures emulated here exist (Sleep, GetTickCount, GetTickCount64, Beep,
// GetSystemMetrics, MessageBox, MessageBoxA, MessageBoxW); no library is
// ever loaded. Every error raised here is 453 with the source
// "WinPal.CallProcedure".
class IWinPalInterop {
 public:
  virtual ~IWinPalInterop() = default;
  // Runs the procedure for the arguments (a sized array's elements in order;
  // an unsized or empty array holds none). Refuses a library name with "\"
  // or "/" and a pair IsProcedureAllowed denies; answers an emulated
  // procedure (chosen by its trimmed name, whatever the library); raises
  // "Specified DLL could not be loaded: " + library for every other one. An
  // emulation that cannot do its work raises too. returnType (the Variant
  // type code the caller expects) is not needed by the emulations. The
  // MessageBox emulations show their box through dialogs, the service of the
  // session whose code calls (null: they raise 5 as Dialogs does).
  virtual rt::Variant CallProcedure(std::u16string_view library, std::u16string_view procedure,
                                    const rt::Array& arguments, int16_t returnType, DialogService* dialogs) = 0;
  // True when allow-all is set, the pair was registered with AllowProcedure,
  // or it is on the fixed list of kernel32, user32, ole32 and advapi32
  // entry points (the library compared by its file name, with or without
  // ".dll", without regard to case).
  virtual bool IsProcedureAllowed(std::u16string_view library, std::u16string_view procedure) = 0;
  // When True every pair counts as allowed (the path refusal still holds).
  virtual void SetAllowAll(bool allowAll) = 0;
  // Registers one extra pair under the key <library file name>!<procedure>,
  // both lower-cased; registering twice changes nothing.
  virtual void AllowProcedure(std::u16string_view library, std::u16string_view procedure) = 0;
};

// ---- Text-box editor ------------------------------------------------------------------

// A small editing surface over one text-box control, reached through the
// control's Text, SelStart, SelLength and SelColor by name. Every operation
// ignores errors: a member the control lacks is skipped. An editor bound to
// no control does nothing and answers "" or 0.
class ITextEditor {
 public:
  virtual ~ITextEditor() = default;
  virtual void SetText(std::u16string_view text) = 0;
  virtual std::u16string GetText() = 0;
  // 1 + the line breaks (LF; a CR LF pair counts once) before the caret.
  virtual int32_t GetCaretLine() = 0;
  // The caret's position after the last LF before it, counted from 1.
  virtual int32_t GetCaretColumn() = 0;
  // Sets SelStart, then SelLength.
  virtual void SelectRange(int32_t start, int32_t length) = 0;
  // Sets SelStart, SelLength, then SelColor (an RGB colour, red lowest).
  virtual void ColorRange(int32_t start, int32_t length, int32_t color) = 0;
};

// ---- Accessors ------------------------------------------------------------------------

// The process's platform object, made on the first call.
std::shared_ptr<IWinPal> GetWinPal();
std::shared_ptr<IWinPalFiles> WinPalFiles();      // GetWinPal()->GetFiles()
std::shared_ptr<IWinPalShell> WinPalShell();      // GetWinPal()->GetShell()
std::shared_ptr<IWinPalInterop> WinPalInterop();  // GetWinPal()->GetInterop()
// GetWinPal()->NewDictionary(): the one way the interpreter makes a
// Dictionary.
std::shared_ptr<rt::Dictionary> NewDictionary();

// ---- Dialogs of one service ----------------------------------------------------------

// The dialogs facet over one dialog service, held by whoever asks for a box
// (the session's, the window's); not owned, null for none. A value: make one
// where a box is shown and drop it.
class Dialogs final : public IWinPalDialogs {
 public:
  explicit Dialogs(DialogService* service) : service_(service) {}
  std::u16string ShowOpenFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                    std::u16string_view unused) override;
  std::u16string ShowSaveFileDialog(uintptr_t owner, std::u16string_view title, std::u16string_view filter,
                                    std::u16string_view defaultExtension) override;
  int32_t ShowMessageBox(std::u16string_view prompt, int32_t style, std::u16string_view title) override;
  std::u16string ShowInputBox(std::u16string_view prompt, std::u16string_view title,
                              std::u16string_view defaultText) override;

 private:
  DialogService& Require(std::u16string_view operation) const;
  DialogService* service_;
};

// ---- Services the window layers install -----------------------------------------------

// What only a process with a display can answer. Either member may be empty.
struct DisplayServices {
  // Sounds the desktop's bell once; False when it cannot.
  std::function<bool()> beep;
  // The system metric of a GetSystemMetrics index (0 screen width, 1 screen
  // height ...), nullopt for an index it does not know.
  std::function<std::optional<int32_t>(int32_t index)> systemMetric;
};
// Installs the display services (empty members: none). Without a beep the
// terminal's bell is rung; without a metric source GetSystemMetrics raises.
void SetDisplayServices(DisplayServices services);

}  // namespace platform
