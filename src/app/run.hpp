// The program's start-up: logging first, then the window host.
#pragma once

namespace tovik {

// Returns the process exit status.
int run(int argc, char** argv);

}  // namespace tovik
