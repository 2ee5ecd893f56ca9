// The child processes of the test program as /proc shows them, for tests of helpers the code under test
// starts (the PDF text helper): which are there, which are busy, and waiting for one to get to work.
#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

namespace tovik::testing_support {

struct ChildProcess {
  pid_t pid = 0;
  char state = '?';        // R running, S sleeping, Z ended and not yet reaped, ...
  double cpu_seconds = 0;  // user and system time so far
};

// The children of this process whose command name is `name`.
std::vector<ChildProcess> child_processes(std::string_view name);

// Waits until a child named `name` has used `cpu_seconds` of processor time; its pid, or 0 when none
// does within a minute.
pid_t wait_for_busy_child(std::string_view name, double cpu_seconds);

// Gone, or ended and waiting to be reaped.
bool has_ended(pid_t pid);

// Waits until `pid` has ended (at most a minute); whether it did.
bool wait_until_ended(pid_t pid);

}  // namespace tovik::testing_support
