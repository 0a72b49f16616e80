/*
 * Finds children by scanning /proc for processes whose parent is this one. NewChildren drops those
 * noted when it was built, and those that have ended or are zombies.
 */
#include "own_children.hpp"

#include "proc_stat.hpp"

#include <unistd.h>

namespace orvane::test {

std::set<pid_t> own_children() { return children_of(::getpid()); }

std::set<pid_t> NewChildren::running() const {
    std::set<pid_t> out;
    for (pid_t pid : own_children())
        if (!before_.contains(pid) && process_runs(pid)) out.insert(pid);
    return out;
}

bool NewChildren::wait_ended(std::chrono::milliseconds limit) const {
    return eventually([&] { return running().empty(); }, limit, std::chrono::milliseconds(10));
}

}  // namespace orvane::test
