// The class behind the platform object's facets, shared by the files that
// implement them (one file per facet). Callers include platform/win_pal.h.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "platform/win_pal.h"

namespace platform {

// Module state of the platform layer: the display services the assembly
// point set. It outlives the object, so services set before a shutdown stay.
struct PlatformHooks {
  // Replaced as a whole by SetDisplayServices: installing a set that has only a beep also drops an
  // earlier metric source.
  DisplayServices display;
};
// Hands out a reference to one shared instance, so a change made through it is seen by each later
// caller in the process.
PlatformHooks& Hooks();

// Implements the root interface and its six facets in one object, which is why state set through
// one reference is seen through the others. An instance must be owned by a shared_ptr, as
// GetWinPal arranges with make_shared: the facet getters rely on shared_from_this, which throws
// std::bad_weak_ptr for an object without such an owner.
class WinPal final : public IWinPal,
                     public IWinPalFiles,
                     public IWinPalSettings,
                     public IWinPalShell,
                     public IWinPalLauncher,
                     public IWinPalUiDefaults,
                     public IWinPalInterop,
                     public std::enable_shared_from_this<WinPal> {
 public:
  // IWinPal (win_pal.cpp)
  std::shared_ptr<IWinPalFiles> GetFiles() override { return View<IWinPalFiles>(); }
  // Like the other facet getters, this allocates no new object: the caller gets this instance
  // under another interface and shares its ownership.
  std::shared_ptr<IWinPalSettings> GetSettings() override { return View<IWinPalSettings>(); }
  std::shared_ptr<IWinPalShell> GetShell() override { return View<IWinPalShell>(); }
  std::shared_ptr<IWinPalLauncher> GetLauncher() override { return View<IWinPalLauncher>(); }
  std::shared_ptr<IWinPalUiDefaults> GetUiDefaults() override { return View<IWinPalUiDefaults>(); }
  std::shared_ptr<IWinPalInterop> GetInterop() override { return View<IWinPalInterop>(); }
  // The result is a separate object for each call, unlike the facets, and may outlive this one.
  std::shared_ptr<ITextEditor> NewTextBoxEditor(rt::ObjectPtr textBox) override;
  std::shared_ptr<rt::Dictionary> NewDictionary() override;
  bool SetFileLength(std::u16string_view path, int64_t length) override;
  std::u16string NormalizeNewlines(std::u16string_view text) override;
  std::u16string GetPlatformName() override { return u"WINDOWS"; }

  // IWinPalFiles: path text (paths.cpp)
  std::u16string GetPathSeparator() override { return u"/"; }
  std::u16string CombinePath(std::u16string_view folder, std::u16string_view name) override;
  std::u16string GetFileNamePart(std::u16string_view path) override;
  std::u16string GetFolderPart(std::u16string_view path) override;
  std::u16string GetExtensionPart(std::u16string_view path) override;
  // IWinPalFiles: files and folders (files.cpp)
  bool FileExists(std::u16string_view path) override;
  bool FolderExists(std::u16string_view path) override;
  bool CopyFile(std::u16string_view source, std::u16string_view target, bool overwrite) override;
  bool DeleteFile(std::u16string_view path) override;
  bool CreateFolderTree(std::u16string_view path) override;
  std::u16string GetTempFolder() override;
  std::u16string NewTempFilePath(std::u16string_view prefix) override;
  std::u16string GetLocalAppDataFolder() override;
  std::u16string GetCacheFolder() override;
  std::u16string ReadTextFile(std::u16string_view path) override;
  bool WriteTextFileUtf8(std::u16string_view path, std::u16string_view text) override;
  // IWinPalFiles: lock files and page-range locks (file_locks.cpp)
  bool LockFileExists(std::u16string_view databasePath) override;
  intptr_t LockFileRange(std::u16string_view path, int64_t offset, int64_t length, bool exclusive) override;
  bool UnlockFileRange(intptr_t handle, int64_t offset, int64_t length) override;

  // IWinPalSettings (settings.cpp)
  std::u16string GetSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                            std::u16string_view defaultValue) override;
  bool SaveSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key,
                   std::u16string_view value) override;
  bool DeleteSetting(std::u16string_view app, std::u16string_view section, std::u16string_view key) override;

  // IWinPalShell, IWinPalLauncher, IWinPalUiDefaults (launcher.cpp)
  std::u16string ReservedText() override { return {}; }
  bool ReservedRequest(std::u16string_view) override { return false; }
  bool ReservedFlag() override { return false; }
  bool OpenWithShell(std::u16string_view target) override;
  int32_t OpenWithShellEx(std::u16string_view target, std::u16string_view parameters,
                          std::u16string_view workingFolder) override;
  std::u16string GetMonospaceFontName() override { return u"Consolas"; }
  std::u16string GetUiFontName() override { return u"Segoe UI"; }
  std::u16string GetAltUiFontName() override { return u"Segoe UI"; }
  float GetUiFontSize() override { return 9.0f; }

  // IWinPalInterop (interop.cpp)
  rt::Variant CallProcedure(std::u16string_view library, std::u16string_view procedure, const rt::Array& arguments,
                            int16_t returnType, DialogService* dialogs) override;
  bool IsProcedureAllowed(std::u16string_view library, std::u16string_view procedure) override;
  // Changes only the flag. Pairs registered with AllowProcedure stay, so they still count after it
  // is set back to False. As the object is process-wide, the flag applies to every caller in the
  // process.
  void SetAllowAll(bool allowAll) override { allowAll_ = allowAll; }
  void AllowProcedure(std::u16string_view library, std::u16string_view procedure) override;

 private:
  // Gives this object out as one of its facets. Facet must be a base of WinPal, otherwise the cast
  // does not compile.
  template <class Facet>
  std::shared_ptr<Facet> View() {
    // Takes a share in the existing ownership. Building a shared_ptr from the raw this pointer
    // would start a second count and delete the object twice.
    std::shared_ptr<WinPal> self = shared_from_this();
    // The aliasing constructor stores the facet's address but shares the count of self, so a
    // caller holding only a facet keeps the whole object alive. The cast is needed because each
    // interface is a base of its own, whose part may lie at a different address from the object's
    // start.
    return std::shared_ptr<Facet>(self, static_cast<Facet*>(self.get()));
  }
  // Registration and lookup must build their keys in the same way, or a registered pair would not
  // be found again.
  std::u16string ProcedureKey(std::u16string_view library, std::u16string_view procedure);

  // Starts off, so a pair needs to be registered or on the fixed list until SetAllowAll(True) is
  // called.
  bool allowAll_ = false;                    // every procedure counts as allowed
  // Null until then, so code that looks up a key has to test the pointer first.
  std::shared_ptr<rt::Dictionary> allowed_;  // extra procedure keys, made on the first AllowProcedure
  // Membership is what tells a live handle from a stale one. A handle must leave the set when it
  // is released: the system may reuse its value, and a second release could then close something
  // unrelated.
  std::set<intptr_t> lockHandles_;           // page-range locks handed out and not yet released
};

}  // namespace platform
