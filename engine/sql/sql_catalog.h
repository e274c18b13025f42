// The statement layer names the catalog layer's helpers (catalog rows, the
// table-definition writer, table persistence, units of work) as its own.
#pragma once

#include "engine/catalog/catalog_rows.h"
#include "engine/catalog/table_persistence.h"
#include "engine/catalog/tdef_writer.h"

namespace sql {

using catalog::kAcmAllRights;
using catalog::kColumnFlagNullable;
using catalog::kContainerRootId;
using catalog::kMSysObjectsTdefPage;
using catalog::kNoParentId;

using catalog::BuildTdefImage;
using catalog::CatalogHasObject;
using catalog::CatalogName;
using catalog::CatalogNameLookups;
using catalog::CatalogNumber;
using catalog::ColumnPosition;
using catalog::CreateTableTdefPage;
using catalog::CurrentLocalDate;
using catalog::DecimalDeclaration;
using catalog::DeclaredPrecisionScale;
using catalog::DefaultOwnerValue;
using catalog::EnsureTableCatalogAndACEs;
using catalog::FindCatalogTable;
using catalog::HandledQuery;
using catalog::PersistNewTableDef;
using catalog::PurgeNavPaneNullRows;
using catalog::QuietWrite;
using catalog::Quietly;
using catalog::ReadCatalogDefinition;
using catalog::ReadTableContent;
using catalog::ReadTdefFormat;
using catalog::ReadTdefImage;
using catalog::RealIndexPages;
using catalog::RebuildTableTdef;
using catalog::RowField;
using catalog::SavedQueryStep;
using catalog::StartsWithAnyFolded;
using catalog::StartsWithFolded;
using catalog::TableContent;
using catalog::TdefFormat;
using catalog::WriteTableTdefPages;
using catalog::WriteUnit;

}  // namespace sql
