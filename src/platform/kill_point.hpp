#pragma once
// A seam for the crash-safety test. With ORVANE_TEST_KILL_AT=N in the environment the
// process kills itself with SIGKILL at the Nth crossing of any kill point; with
// ORVANE_TEST_KILL_LOG=FILE it appends each crossed point's name to FILE. Without them a
// crossing does nothing.
#include <string_view>

namespace orvane::platform {

void kill_point(std::string_view name);

}  // namespace orvane::platform
