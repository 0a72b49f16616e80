#include "install/swap.hpp"

#include "platform/error_text.hpp"
#include "platform/file_lock.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"
#include "platform/running_programs.hpp"

#include <cerrno>
#include <optional>
#include <fmt/format.h>

namespace orvane {

namespace {

constexpr const char* kInUse = "Couldn't replace the old build (is the game still running?): {}";

// A game a launcher started holds "game.lock" shared while it or anything it started runs, seen
// in the process list or not. Held exclusively from this look until "game" holds a build again,
// it keeps a game from starting in between and a Play from finding no build. A lock file that
// can't be made leaves the other look alone.
std::expected<std::optional<platform::FileLock>, std::string> claim_installed_build(const BuildFolders& f) {
    auto lock = platform::FileLock::try_acquire(f.game_lock);
    if (lock && !*lock) return std::unexpected(fmt::format(kInUse, platform::io_error_text(EBUSY)));
    // The home system refuses to move a build whose program runs; here that is looked for first.
    if (auto free = platform::ensure_no_program_runs_from(f.game); !free)
        return std::unexpected(fmt::format(kInUse, free.error()));
    if (!lock) return std::optional<platform::FileLock>();
    return std::move(*lock);
}

}  // namespace

std::expected<void, std::string> swap_in_build(const BuildFolders& f, const RenameFn& rename) {
    // Whatever stands at "game.old" must go, or the old build cannot move aside.
    if (platform::path_exists(f.game_old))
        if (auto cleared = platform::remove_dir_all(f.game_old); !cleared)
            return std::unexpected(fmt::format(kInUse, cleared.error()));
    platform::kill_point("swap.old-cleared");
    {
        std::optional<platform::FileLock> held;  // let go of once "game" holds a build again
        if (platform::path_exists(f.game)) {
            auto claimed = claim_installed_build(f);
            if (!claimed) return std::unexpected(std::move(claimed.error()));
            held = std::move(*claimed);
            if (auto moved = rename(f.game, f.game_old); !moved)
                return std::unexpected(fmt::format(kInUse, moved.error()));
            platform::kill_point("swap.old-moved");
        }
        if (auto placed = rename(f.game_new, f.game); !placed) {
            (void)rename(f.game_old, f.game);
            return std::unexpected(fmt::format("Couldn't move the new build into place: {}", placed.error()));
        }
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
    return swap_in_build(folders, platform::rename_path);
}

}  // namespace orvane
