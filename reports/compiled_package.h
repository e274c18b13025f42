// The compiled package builder: copies a database to a file whose name ends
// in "_compiled.accde" and stamps the copy's MSysAppInfo table (PropName
// TEXT(50), PropVal TEXT(50)) with the rows IsCompiledLocked = True and
// MDE = B. The ".accde" ending and the IsCompiledLocked row each set the
// design lock when the classic window opens the package
// (IsCompiledPackageDatabase); other MSysAppInfo rows stay as they were.
//
// The source is never written: it is copied to a temporary name beside the
// target, which then replaces the target in one rename, and a target that
// names the source file itself (compared by file identity) is refused. A
// package whose stamping fails is deleted again, so no unlocked copy that
// looks like a package is left behind.
#pragma once

#include <string>

namespace vba {
class Session;
}

namespace reports {

// The package path of a source: the source path up to the last "." of its
// file name (a "." in a folder name does not count), then "_compiled.accde".
std::u16string DefaultCompiledPackagePath(const std::u16string& sourcePath);

// Builds the package of sourcePath (trimmed; when blank, the classic window's
// open database) at targetPath (trimmed; when blank, the default path). When
// the source is the classic window's open database it is closed for the copy
// and opened again afterwards, whatever the outcome. Returns true with
// errorText empty when the package is written and stamped; otherwise false
// with one of "No source database specified or open.", "Target compiled
// package path cannot be the same as the source database.", "Failed to create
// compiled package: ", "Failed to open package for compiled stamping: " and
// "Failed to stamp compiled package: " (each of the last three followed by
// the failure's description).
bool CompiledPackageBuilder(vba::Session& session, const std::u16string& sourcePath, const std::u16string& targetPath,
                            std::u16string& errorText);

}  // namespace reports
