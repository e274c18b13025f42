// Moved to the window-free shell library; kept so the window's files and tests
// include it where they always did.
#pragma once

#include "shell_core/table_design.h"
