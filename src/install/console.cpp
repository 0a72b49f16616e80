/*
 * Prints the console status: data folder, feed, installed version, then the latest release fetched
 * from the feed. It returns 0 after a successful check. A failed fetch or an --update request
 * prints an error and returns 1.
 */
#include "install/console.hpp"

#include "install/paths.hpp"
#include "install/state.hpp"
#include "release/feed.hpp"
#include "release/version.hpp"

#include <fmt/format.h>

namespace orvane {

int run_command_line(const HttpClient& client, bool update, std::FILE* out, std::FILE* err) {
    const State state = load_state();
    fmt::print(out, "data      {}\n", path_display(data_dir()));
    fmt::print(out, "feed      {}\n", release_feed_url());
    fmt::print(out, "installed {}\n", state.installed_version.value_or("none"));
    // Flushing before the network fetch shows the local lines while the fetch is still waiting.
    std::fflush(out);
    auto manifest = fetch_latest_release(client);
    if (!manifest) {
        fmt::print(err, "error: {}\n", manifest.error());
        return 1;
    }
    fmt::print(out, "latest    {}\n", manifest->version);
    std::fflush(out);
    if (!update) return 0;
    fmt::print(err, "error: updating from the console is not available yet\n");
    return 1;
}

}  // namespace orvane
