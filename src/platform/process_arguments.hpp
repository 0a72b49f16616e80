#pragma once
// Whether a process names a file of the build on its command line.
#include "platform/build_files.hpp"

#include <string>

namespace orvane::platform {

// `view`: the process's folder under /proc; `cwd`: its working folder opened O_PATH, or -1
// where it may not be looked at. `text` is scratch memory kept from one process to the next.
// Whatever the command line holds, it costs a bounded number of lookups, none of which waits
// on a file system other than the build's.
bool names_from(int view, int cwd, const BuildFiles& build, std::string& text);

}  // namespace orvane::platform
