// sql.describe: what a SELECT text returns (its columns with their types and
// sizes) and whether its rows can be written back by key.
#pragma once

namespace core {

void RegisterSqlDescribeMethods();

}  // namespace core
