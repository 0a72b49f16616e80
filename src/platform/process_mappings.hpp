#pragma once
// Whether a process has a file of the build mapped.
#include "platform/build_files.hpp"

#include <string>

namespace orvane::platform {

// `view`: the process's folder under /proc. `text` is scratch memory kept from one process to
// the next.
bool maps_from(int view, const BuildFiles& build, std::string& text);

}  // namespace orvane::platform
