// Entry of the qd-sql engine shell (see qdsql.h).
#include <iostream>
#include <string>
#include <vector>

#include "sys/memory.h"
#include "tools/qdsql/qdsql.h"

int main(int argc, char** argv) {
  sys::KeepFreedMemoryForReuse();
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = qdsql::RunShell(args, std::cin, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
