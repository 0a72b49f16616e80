#pragma once
// What /proc/<pid>/stat says of a process: its state and its parent.
#include <optional>
#include <set>
#include <sys/types.h>

namespace orvane::test {

struct ProcStat {
    char state = '?';
    pid_t parent = 0;
};

// None once the process is gone.
std::optional<ProcStat> proc_stat(pid_t pid);

// There and not a zombie (an orphan's is reaped at the system's leisure).
bool process_runs(pid_t pid);

// The processes whose parent is `parent`, zombies too.
std::set<pid_t> children_of(pid_t parent);

}  // namespace orvane::test
