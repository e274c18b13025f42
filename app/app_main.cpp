// Program entry. The roles are chosen from the command line; until the role
// dispatcher is built this entry only reports what exists.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("Quorindale Studio: the process roles are not built yet.");
  return 0;
}
