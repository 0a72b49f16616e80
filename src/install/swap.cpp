#include "install/swap.hpp"

#include "platform/fs_ops.hpp"

#include <fmt/format.h>

namespace orvane {

std::expected<void, std::string> swap_in_build(const BuildFolders& f, const RenameFn& rename) {
    (void)platform::remove_dir_all(f.game_old);
    if (platform::path_exists(f.game)) {
        if (auto moved = rename(f.game, f.game_old); !moved)
            return std::unexpected(
                fmt::format("Couldn't replace the old build (is the game still running?): {}", moved.error()));
    }
    if (auto placed = rename(f.game_new, f.game); !placed) {
        (void)rename(f.game_old, f.game);
        return std::unexpected(fmt::format("Couldn't move the new build into place: {}", placed.error()));
    }
    (void)platform::remove_dir_all(f.game_old);
    return {};
}

std::expected<void, std::string> swap_in_build(const BuildFolders& folders) {
    return swap_in_build(folders, platform::rename_path);
}

}  // namespace orvane
