#include "install/swap.hpp"

#include "platform/error_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"
#include "platform/running_programs.hpp"

#include <cerrno>
#include <fmt/format.h>

namespace orvane {

std::expected<void, std::string> swap_in_build(const BuildFolders& f, const RenameFn& rename) {
    // Whatever stands at "game.old" must go, or the old build cannot move aside.
    if (platform::path_exists(f.game_old))
        if (auto cleared = platform::remove_dir_all(f.game_old); !cleared)
            return std::unexpected(
                fmt::format("Couldn't replace the old build (is the game still running?): {}", cleared.error()));
    platform::kill_point("swap.old-cleared");
    if (platform::path_exists(f.game)) {
        if (auto moved = rename(f.game, f.game_old); !moved)
            return std::unexpected(
                fmt::format("Couldn't replace the old build (is the game still running?): {}", moved.error()));
        platform::kill_point("swap.old-moved");
    }
    if (auto placed = rename(f.game_new, f.game); !placed) {
        (void)rename(f.game_old, f.game);
        return std::unexpected(fmt::format("Couldn't move the new build into place: {}", placed.error()));
    }
    // The new build's name must be on the disk before state.json names its version.
    (void)platform::sync_folder(f.game.parent_path());
    platform::kill_point("swap.new-moved");
    // The new build is in place: a failure here is left to the next swap, which clears
    // "game.old" first or says why it cannot.
    (void)platform::remove_dir_all(f.game_old);
    platform::kill_point("swap.done");
    return {};
}

void restore_interrupted_swap(const BuildFolders& f) {
    if (platform::path_exists(f.game) || !platform::path_is_folder(f.game_old)) return;
    if (platform::rename_path(f.game_old, f.game)) (void)platform::sync_folder(f.game.parent_path());
}

std::expected<void, std::string> swap_in_build(const BuildFolders& folders) {
    // The home system refuses to move a build whose program runs; here moving "game" aside
    // looks for such a program first.
    return swap_in_build(folders, [&](const std::filesystem::path& from,
                                      const std::filesystem::path& to) -> std::expected<void, std::string> {
        if (from != folders.game) return platform::rename_path(from, to);
        // A game a launcher started holds this lock shared while it or anything it started runs,
        // seen in the process list or not. Held from the look to the rename, it keeps a game
        // from starting in between. A lock file that can't be made leaves the other look alone.
        auto lock = platform::FileLock::try_acquire(folders.game_lock);
        if (lock && !*lock) return std::unexpected(platform::io_error_text(EBUSY));
        if (auto free = platform::ensure_no_program_runs_from(from); !free) return free;
        return platform::rename_path(from, to);
    });
}

}  // namespace orvane
