/*
 * Updates the launcher itself. It finds the installer in the latest release, downloads and checks
 * it under the data-folder lock, starts it detached and closes the app. Every failure returns its
 * text before anything is started. The guard from begin_download lives until the function returns.
 */
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "commands/latest_release.hpp"
#include "commands/progress_report.hpp"
#include "install/data_lock.hpp"
#include "install/download.hpp"
#include "platform/process.hpp"

namespace orvane {

CommandResult update_launcher(AppHandle& handle, App& app) {
    auto guard = begin_download(app.downloading);
    if (!guard) return std::unexpected(guard.error());
    auto manifest = latest_release_or_error(app);
    if (!manifest) return std::unexpected(manifest.error());
    if (!manifest->launcher) return std::unexpected("No launcher in this release");
    auto it = manifest->launcher->files.find(INSTALLER_ARTIFACT);
    if (it == manifest->launcher->files.end()) return std::unexpected("No Windows installer in this release");
    const Artifact installer = it->second;
    // Another launcher's update empties the downloads folder: not while this one fills it.
    auto lock = lock_data_folder();
    if (!lock) return std::unexpected(lock.error());

    // The installer only runs once its size and digest match the manifest.
    auto path = download_artifact(app.client, installer, report_progress_to_window(handle));
    if (!path) return std::unexpected(path.error());

    // The result is not checked here. A file that still cannot run fails at spawn_detached
    // instead.
    platform::make_owner_executable(*path);
    std::error_code ec;
    // With an error code, std::filesystem::absolute returns an empty path on failure rather than
    // throwing.
    auto started = platform::spawn_detached(std::filesystem::absolute(*path, ec).string(), {});
    if (!started) return std::unexpected("Couldn't start the installer: " + started.error());
    // The app exits once the installer is running. The text "null" is the command's JSON result.
    handle.exit_app(0);
    return std::string("null");
}

}  // namespace orvane
