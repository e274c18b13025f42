// The data methods of the core: paged queries with row tokens, keyed row
// inserts, updates and deletes, change batches, and delimited export and
// import.
#pragma once

namespace core {

// data.queryPage (core/data_query_page.cpp).
void RegisterDataQueryMethods();
// data.insertRow, data.updateRowByKey and data.deleteRowByKey
// (core/data_row_edits.cpp).
void RegisterDataEditMethods();
// data.applyChanges (core/data_change_batch.cpp).
void RegisterDataBatchMethods();
// data.exportDelimited and data.importDelimited (core/delimited_transfer.cpp).
void RegisterDataTransferMethods();

}  // namespace core
