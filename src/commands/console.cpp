/*
 * Runs the launcher without a window. It prints the data folder, the feed, and the installed and
 * latest versions. With an update request, it downloads and installs the latest build through the
 * same update_game path the window uses, printing one line per phase. Each failure prints one
 * escaped error line and returns exit code 1.
 */
#include "commands/console.hpp"

#include "commands/progress_report.hpp"
#include "commands/update_game.hpp"
#include "common/console_print.hpp"
#include "common/path_text.hpp"
#include "common/text.hpp"
#include "install/data_lock.hpp"
#include "install/install_archive.hpp"
#include "install/paths.hpp"
#include "install/state.hpp"
#include "platform/fs_ops.hpp"
#include "release/feed.hpp"
#include "release/version.hpp"

namespace orvane {

// Every value in these lines may come from outside (the release, the data folder, the
// environment): its control characters are shown escaped, never sent to the terminal.
int run_command_line(const HttpClient& client, bool update, std::FILE* out, std::FILE* err) {
    restore_interrupted_swap();
    const State state = load_state();
    console_print(out, "data      {}\n", escape_controls(path_display(data_dir())));
    console_print(out, "feed      {}\n", escape_controls(release_feed_url()));
    console_print(out, "installed {}\n", escape_controls(state.installed_version.value_or("none")));
    // Flushed so these lines appear before the network fetch, which may take a while.
    std::fflush(out);
    auto manifest = fetch_latest_release(client);
    if (!manifest) {
        console_print(err, "error: {}\n", escape_controls(manifest.error()));
        return 1;
    }
    console_print(out, "latest    {}\n", escape_controls(manifest->version));
    std::fflush(out);
    if (!update) return 0;

    // The game counts as up to date only when its executable is a file, a version is recorded, and
    // the manifest's version is not newer than it. A missing executable, for example, sends the
    // run on to update even when the versions match.
    if (platform::path_is_file(game_executable_path()) && state.installed_version &&
        !is_newer_version(manifest->version, *state.installed_version)) {
        console_print(out, "up to date\n");
        return 0;
    }
    const Artifact* found = find_platform_artifact(*manifest);
    if (!found) {
        console_print(err, "error: no build for {}\n", PLATFORM);
        return 1;
    }
    const Artifact artifact = *found;
    // Held to the end of the run: another launcher must not download, swap or save meanwhile.
    auto lock = lock_data_folder();
    if (!lock) {
        console_print(err, "error: {}\n", escape_controls(lock.error()));
        return 1;
    }
    // On the console, the unpack step runs directly on this thread; the window runs it as a
    // blocking task instead.
    const UpdateFront console{
        .report = report_progress_to_console(out),
        .run_unpack = [](const UnpackStep& unpack) { return unpack(); },
    };
    if (auto updated = update_game(client, *manifest, artifact, console); !updated) {
        console_print(err, "error: {}\n", escape_controls(updated.error()));
        return 1;
    }
    console_print(out, "installed {} to {}\n", escape_controls(manifest->version), escape_controls(path_display(game_dir())));
    return 0;
}

}  // namespace orvane
