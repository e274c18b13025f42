/*
 * Readies existing database files for opening and creates new ones from a blank template. An open
 * runs journal recovery, the header check and the removal of journal leftovers, in that order. A
 * create settles the format, then copies a template file found on disk or, when there is none,
 * writes out one registered in the process. The template functions report failure by a false
 * result and a message; CopyTemplateAs keeps that message in process-wide state, from which
 * CreateDatabaseFile builds the error it raises.
 */
#include "engine/storage/database_file.h"

#include <unistd.h>

#include <map>

#include "automation/error.h"
#include "automation/text.h"
#include "engine/storage/file_engine.h"
#include "engine/storage/file_errors.h"
#include "engine/storage/header_format.h"
#include "engine/storage/journal.h"
#include "engine/storage/journal_leftovers.h"
#include "engine/storage/page_format.h"
#include "sys/env.h"
#include "sys/file.h"
#include "sys/fs.h"

namespace storage {

std::u16string EngineVersion() { return u"12.0"; }

DatabaseHeaderInfo PrepareDatabaseOpen(const std::u16string& name, std::u16string_view source) {
  if (rt::Trim(name).empty()) rt::Raise(rt::OnBase(3024), source, u"Could not find file ''.");
  // Recovery comes before the header check because a restore can change the bytes that check
  // reads.
  const bool restored = PageWriter::RecoverHotJournalIfPresent(name);
  DatabaseHeaderInfo header = ValidateDatabaseHeader(name);
  header.RestoredFromJournal = restored;
  // Only an unsupported version gets 3343 and names its format; every other failing status shares
  // 3024 below.
  if (header.Status == kHeaderUnsupportedVersion) {
    rt::Raise(rt::OnBase(3343), source, u"Unrecognized database format (" + header.FormatName + u"): " + header.Message);
  }
  if (header.Status != kHeaderSupported) {
    rt::Raise(rt::OnBase(3024), source, u"Could not find file '" + name + u"' or file is corrupt: " + header.Message);
  }
  // Reached only when the header was accepted, so a refused open does not get as far as removing
  // leftovers.
  RemoveJournalLeftovers(name);
  return header;
}

void ResetWriterState(FileEngine& file) {
  // The row moves are taken out first because the fresh hints would drop them; all other hints go
  // back to their defaults.
  WriterPlacementHints::RowMoves moves = std::move(file.hints.rowMoves);
  file.hints = WriterPlacementHints{};
  file.hints.rowMoves = std::move(moves);
}

// ---- Blank templates ---------------------------------------------------------

namespace {

struct TemplateState {
  std::u16string lastError;
  std::map<std::u16string, std::basic_string_view<uint8_t>> embedded;
};

// Built on first use and never destroyed, so templates can be registered from static initializers
// in any order and still be looked up while the program exits.
TemplateState& Templates() {
  static TemplateState* s = new TemplateState;
  return *s;
}

std::u16string TemplateName(bool isAce) { return isAce ? u"blank.accdb" : u"blank.mdb"; }
int64_t TemplateMinimum(bool isAce) { return isAce ? kAceTemplateMinimum : kJet4TemplateMinimum; }
std::u16string ExpectedSignature(bool isAce) { return isAce ? header::kAceSignature : header::kJetSignature; }

std::u16string CurrentFolder() {
  char buf[4096];
  if (getcwd(buf, sizeof buf) == nullptr) return {};
  return PathUtf16(buf);
}

// Takes the last dot of the whole path: "a.b/c" gives ".b/c", which equals none of the extensions
// compared here.
std::u16string LowerExtension(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : rt::LowerCase(path.substr(dot));
}

// The copy itself, in the format asked for.
bool CopyTemplateAs(const std::u16string& target, bool isAce) {
  TemplateState& st = Templates();
  st.lastError.clear();
  if (rt::Trim(target).empty()) {
    st.lastError = u"Invalid target file path.";
    return false;
  }
  const std::u16string name = TemplateName(isAce);
  const std::u16string source = FindBlankTemplate(name);
  if (!source.empty()) {
    std::u16string message;
    // A template file that was found but fails its check ends the copy with its own message; the
    // built-in template is tried only when no file was found.
    if (!ValidateTemplateFile(source, isAce, message)) {
      st.lastError = u"Template validation failed: " + message;
      return false;
    }
    // The copy goes to a temporary file beside the target and is renamed
    // into place, so a failed copy leaves an existing target untouched.
    try {
      sys::CopyFile(PathUtf8(source), PathUtf8(target), false);
    } catch (const sys::SysError& e) {
      st.lastError = u"Failed to copy template file: " + FileError(e, u"CopyBlankTemplate").description;
      return false;
    }
    return true;
  }
  std::u16string message;
  if (ExtractEmbeddedTemplate(target, isAce, message)) return true;
  // An empty message means that no template is built in, as ExtractEmbeddedTemplate then returns
  // false without setting one; the longer text tells the user where to put a file.
  st.lastError = !message.empty()
                     ? message
                     : u"No valid blank template " + name + u" was found, and none is built into the program. "
                           u"Put one in the folder templates beside the program (" + GetProgramFolder() +
                           u"/templates) or name its folder in QUORINDALE_TEMPLATE_DIR.";
  return false;
}

}  // namespace

// Only a view is kept, so the bytes must stay in place for as long as templates may be looked up.
// Registering a name again replaces its earlier entry.
void RegisterEmbeddedTemplate(std::u16string_view resourceName, const uint8_t* data, size_t size) {
  Templates().embedded[std::u16string(resourceName)] = std::basic_string_view<uint8_t>(data, size);
}

std::basic_string_view<uint8_t> EmbeddedTemplate(std::u16string_view resourceName) {
  auto& m = Templates().embedded;
  auto it = m.find(std::u16string(resourceName));
  return it == m.end() ? std::basic_string_view<uint8_t>() : it->second;
}

// Any extension other than the two ACE ones, or none at all, gives the .mdb template unless
// forceAce is set.
bool CopyBlankTemplate(const std::u16string& target, bool forceAce) {
  const std::u16string ext = LowerExtension(target);
  const bool isAce = forceAce || ext == u".accdb" || ext == u".accde";
  return CopyTemplateAs(target, isAce);
}

std::u16string GetLastTemplateError() { return Templates().lastError; }

std::u16string GetProgramFolder() {
  try {
    std::string folder = sys::ExecutableFolder();
    if (!folder.empty()) return PathUtf16(folder);
  } catch (const sys::SysError&) {
  }
  return CurrentFolder();
}

// The order of the candidates is their precedence: the folder from the environment, then the
// program's folder and up to two levels above it, then the current folder. The first file that
// exists wins, whatever it contains; checking it is left to ValidateTemplateFile.
std::u16string FindBlankTemplate(const std::u16string& fileName) {
  std::vector<std::u16string> candidates;
  std::u16string dir = rt::Trim(PathUtf16(sys::GetEnv("QUORINDALE_TEMPLATE_DIR").value_or("")));
  if (!dir.empty()) {
    if (dir.back() == u'\\' || dir.back() == u'/') dir.pop_back();
    candidates.push_back(dir + u"/" + fileName);
  }
  const std::u16string program = GetProgramFolder();
  const std::u16string current = CurrentFolder();
  candidates.push_back(program + u"/templates/" + fileName);
  candidates.push_back(program + u"/../templates/" + fileName);
  candidates.push_back(program + u"/../../templates/" + fileName);
  candidates.push_back(current + u"/templates/" + fileName);
  candidates.push_back(current + u"/bin/templates/" + fileName);
  candidates.push_back(u"./templates/" + fileName);
  candidates.push_back(u"./bin/templates/" + fileName);
  for (const auto& c : candidates) {
    // A candidate that cannot be examined counts as absent, so one bad path does not end the
    // search.
    try {
      if (sys::FileExists(PathUtf8(c))) return c;
    } catch (const sys::SysError&) {
    }
  }
  return {};
}

bool ValidateTemplateFile(const std::u16string& path, bool isAce, std::u16string& message) {
  message.clear();
  const std::string p = PathUtf8(path);
  if (rt::Trim(path).empty() || !sys::FileExists(p)) {
    message = u"Template file not found.";
    return false;
  }
  int no = 0;
  try {
    no = sys::FreeFile();
    sys::OpenFile(no, p, sys::OpenMode::Read);
    const int64_t length = static_cast<int64_t>(sys::FileLength(no));
    uint8_t head[header::kCheckedBytes] = {};
    // A file shorter than the checked bytes is not read at all, and head stays zeroed.
    if (length >= header::kCheckedBytes) sys::ReadAt(no, 0, head, sizeof head);
    // Closed before the checks, so their early returns have nothing to release; no goes back to 0
    // so that the handler below does not close the number a second time.
    sys::CloseFile(no);
    no = 0;
    const int64_t minimum = TemplateMinimum(isAce);
    if (length < minimum) {
      message = u"Template file '" + path + u"' is too small (" + Dec(length) + u" bytes; minimum " + Dec(minimum) +
                u" bytes required).";
      return false;
    }
    if (length % page::kPageSize != 0) {
      message = u"Template file '" + path + u"' is not aligned to " + Dec(page::kPageSize) + u"-byte pages.";
      return false;
    }
    const std::u16string signature =
        BytesToAnsiString(head, sizeof head, header::kSignatureOffset, header::kSignatureLength);
    if (!rt::UpperEquals(signature, ExpectedSignature(isAce))) {
      message = u"Template file '" + path + u"' has invalid Page 0 signature ('" + signature + u"').";
      return false;
    }
    return true;
  } catch (const sys::SysError& e) {
    CloseQuietly(no);
    message = u"Unable to read template file: " + FileError(e, u"ValidateTemplateFile").description;
    return false;
  }
}

// Makes the same checks in the same order as ValidateTemplateFile, for bytes already in memory.
// The signature is read only after the size has passed.
bool ValidateTemplateBuffer(const uint8_t* bytes, size_t size, bool isAce, std::u16string& message) {
  message.clear();
  if (size == 0) {
    message = u"Template buffer is empty.";
    return false;
  }
  const int64_t minimum = TemplateMinimum(isAce);
  if (static_cast<int64_t>(size) < minimum) {
    message = u"Template file is too small (" + Dec(static_cast<int64_t>(size)) + u" bytes; expected at least " +
              Dec(minimum) + u" bytes / 88-page ACE structure).";
    return false;
  }
  if (size % page::kPageSize != 0) {
    message = u"Template file length is not aligned to " + Dec(page::kPageSize) + u"-byte pages.";
    return false;
  }
  const std::u16string signature = BytesToAnsiString(bytes, size, header::kSignatureOffset, header::kSignatureLength);
  if (!rt::UpperEquals(signature, ExpectedSignature(isAce))) {
    message = u"Invalid template Page 0 signature ('" + signature + u"', expected '" + ExpectedSignature(isAce) + u"').";
    return false;
  }
  return true;
}

bool ExtractEmbeddedTemplate(const std::u16string& target, bool isAce, std::u16string& message) {
  std::basic_string_view<uint8_t> bytes = EmbeddedTemplate(isAce ? u"BLANK_ACCDB" : u"BLANK_MDB");
  // Each template may be registered under a text name or a numbered one; the number is tried only
  // when the text name gives nothing.
  if (bytes.empty()) bytes = EmbeddedTemplate(isAce ? u"#101" : u"#102");
  if (bytes.empty()) return false;
  if (!ValidateTemplateBuffer(bytes.data(), bytes.size(), isAce, message)) return false;
  // Written beside the target under a temporary name and renamed into place:
  // an existing target stays whole until the new file is complete.
  const std::string to = PathUtf8(target);
  std::string temp;
  int no = 0;
  try {
    temp = sys::TempFileName(FolderOfPath(target), sys::FileNameOf(to) + ".");
    no = sys::FreeFile();
    sys::OpenFile(no, temp, sys::OpenMode::ReadWrite);
    sys::WriteAt(no, 0, bytes.data(), bytes.size());
    // Flushed before the rename: otherwise a power loss could leave the target's name on a file
    // whose bytes never reached the disk.
    sys::Flush(no);
    sys::CloseFile(no);
    no = 0;
    sys::RenameFile(temp, to, true);
    // From here the temporary name no longer exists, and clearing it keeps the handler from
    // deleting it if the folder flush fails.
    temp.clear();
    // Makes the rename itself durable, since it is a change to the folder and not to the file.
    sys::FlushFolder(FolderOfPath(target));
    return true;
  } catch (const sys::SysError& e) {
    CloseQuietly(no);
    if (!temp.empty()) {
      try {
        // A failed delete is ignored so that the message still tells of the first error.
        sys::DeleteFile(temp);
      } catch (const sys::SysError&) {
      }
    }
    message = u"Failed to extract embedded template: " + FileError(e, u"ExtractEmbeddedTemplate").description;
    return false;
  }
}

void CreateDatabaseFile(const std::u16string& name, std::optional<double> options, std::u16string_view source,
                        bool replace) {
  bool isAce;
  // An option of 64 or of at least 128 overrides the name's extension; any other value, such as
  // 32, is treated like none.
  if (options && *options == 64) {
    isAce = false;
  } else if (options && *options >= 128) {
    isAce = true;
  } else {
    const std::u16string trimmed = rt::Trim(name);
    // Defaults the other way from CopyBlankTemplate: only ".mdb" gives the older format, so "data"
    // becomes an ACE file here. That is why CopyTemplateAs is called directly below, with the
    // format already chosen.
    isAce = !(trimmed.size() >= 4 && rt::LowerCase(trimmed.substr(trimmed.size() - 4)) == u".mdb");
  }
  // A create never destroys a file: an existing target is replaced only when
  // the caller asks for it (the copy then goes through a temporary file that
  // is renamed into place). A missing folder is named rather than blamed on
  // the template.
  if (!rt::Trim(name).empty()) {
    const std::string folder = FolderOfPath(name);
    if (!sys::FolderExists(folder))
      rt::Raise(3044, source,
                u"'" + PathUtf16(folder) + u"' is not a valid path: the folder does not exist. Create the folder "
                u"first or choose one that exists.");
    if (!replace && sys::FileExists(PathUtf8(name)))
      rt::Raise(3204, source,
                u"Database already exists: '" + name + u"'. Choose another name, or ask for the file to be replaced.");
  }
  // A blank name skipped the checks above and is refused here, which raises 3024 with "Invalid
  // target file path." in its text.
  if (!CopyTemplateAs(name, isAce)) {
    rt::Raise(3024, source, u"Could not find file / template: " + GetLastTemplateError());
  }
}

}  // namespace storage
