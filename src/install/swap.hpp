#pragma once
// Puts a freshly unpacked build in place of the installed one.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane {

struct BuildFolders {
    std::filesystem::path game;      // the installed build
    std::filesystem::path game_new;  // the unpacked new build
    std::filesystem::path game_old;  // the old build during the swap
    std::filesystem::path game_lock;  // held shared by a started game while it runs
};

using RenameFn = std::function<std::expected<void, std::string>(const std::filesystem::path&,
                                                                const std::filesystem::path&)>;

// "game" becomes "game.old", "game.new" becomes "game", "game.old" goes; a failed second
// rename puts the old build back. Before "game" moves aside, the swap takes "game.lock"
// exclusively and looks for programs running from it, and refuses while the game runs; the
// lock is held until "game" holds a build again. The renames go through `rename` so tests can
// fail one or look in between.
std::expected<void, std::string> swap_in_build(const BuildFolders& folders, const RenameFn& rename);
std::expected<void, std::string> swap_in_build(const BuildFolders& folders);

// A swap cut off between its two renames leaves no "game" but the whole old build in
// "game.old" (a half-deleted "game.old" always has "game" beside it). This puts the old
// build back; otherwise it does nothing. Errors are dropped: the next swap tries again.
void restore_interrupted_swap(const BuildFolders& folders);

}  // namespace orvane
