/*
 * Updates the game as a fixed chain: download and verify the artifact, unpack it through the
 * front's runner, record the new version and file, then empty the downloads folder.
 */
#include "commands/update_game.hpp"

#include "install/clear_downloads.hpp"
#include "install/download.hpp"
#include "install/install_archive.hpp"
#include "install/state.hpp"

namespace orvane {

std::expected<void, std::string> update_game(const HttpClient& client, const Manifest& release,
                                             const Artifact& artifact, const UpdateFront& front) {
    auto archive = download_artifact(client, artifact, front.report);
    if (!archive) return std::unexpected(archive.error());
    if (auto unpacked = front.run_unpack([&] { return install_archive(*archive); }); !unpacked)
        return std::unexpected(unpacked.error());
    // The state is saved only after unpacking succeeds, so a failed unpack leaves the previous
    // version on record.
    if (auto saved = save_state(State{release.version, artifact.file}); !saved) return std::unexpected(saved.error());
    clear_downloads();
    return {};
}

}  // namespace orvane
