// Program entry of the one executable: prepares the shared module state,
// sets the application title and starts the role the command line names.
#include "app/program_entry.h"

int main(int argc, char** argv) {
  app::InitModuleArrays();
  app::SetApplicationTitle(app::kApplicationTitle);
  return app::Main(app::BuildCommandLine(argc, argv));
}
