#pragma once
// The programs this process starts from a moment on, seen through /proc: once they have all
// ended, whatever they were to write has been written, and a file none of them wrote stays away.
#include "test_support.hpp"

#include <chrono>
#include <set>
#include <sys/types.h>

namespace orvane::test {

// This process's children, running or ended but not yet reaped.
std::set<pid_t> own_children();

class NewChildren {
public:
    // Notes the children already there, which are not waited for.
    NewChildren() : before_(own_children()) {}
    // The children started since that have not ended; an ended child not yet reaped counts as ended.
    std::set<pid_t> running() const;
    // Waits until every child started since has ended; false after the limit.
    bool wait_ended(std::chrono::milliseconds limit = LONG_WAIT) const;

private:
    std::set<pid_t> before_;
};

}  // namespace orvane::test
