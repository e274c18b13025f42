// db.exportBundle: a folder holding a copy of the open database file and
// bundle_manifest.json, which names that file and counts the forms, reports
// and modules of its application store.
#pragma once

namespace core {

void RegisterExportBundleMethods();

}  // namespace core
