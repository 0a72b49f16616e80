#include "install/install_archive.hpp"

#include "common/path_text.hpp"
#include "common/text.hpp"
#include "install/data_lock.hpp"
#include "install/paths.hpp"
#include "install/swap.hpp"
#include "install/unpack_tar.hpp"
#include "install/unpack_zip.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <fmt/format.h>

namespace orvane {
namespace {

enum class ArchiveKind { Zip, GzipTar, Unknown };

// Letter case does not matter; only ASCII letters occur in the endings looked for.
ArchiveKind archive_kind(const std::filesystem::path& archive) {
    const std::string text = ascii_lower(path_display(archive));
    if (text.ends_with(".zip")) return ArchiveKind::Zip;
    if (text.ends_with(".tar.gz") || text.ends_with(".tgz")) return ArchiveKind::GzipTar;
    return ArchiveKind::Unknown;
}

BuildFolders build_folders() {
    const auto data = data_dir();
    return {game_dir(), data / "game.new", data / "game.old", game_lock_path()};
}

}  // namespace

void restore_interrupted_swap() {
    const BuildFolders folders = build_folders();
    if (platform::path_exists(folders.game) || !platform::path_is_folder(folders.game_old)) return;
    // Another launcher between the two renames of its swap looks just the same: only the
    // lock's holder may put the old build back.
    if (auto lock = lock_data_folder()) restore_interrupted_swap(folders);
}

std::expected<void, std::string> install_archive(const std::filesystem::path& archive) {
    const BuildFolders folders = build_folders();
    // Before "game.new" goes: an earlier swap may have been cut off with the old build aside.
    restore_interrupted_swap(folders);
    // Never unpack into what an earlier release left: a link in it could lead anywhere.
    if (platform::path_exists(folders.game_new))
        if (auto removed = platform::remove_dir_all(folders.game_new); !removed)
            return std::unexpected(removed.error());
    if (auto made = platform::create_dir_all(folders.game_new); !made) return std::unexpected(made.error());
    platform::kill_point("unpack.begin");

    auto give_up = [&](std::string text) {
        (void)platform::remove_dir_all(folders.game_new);
        return std::unexpected(std::move(text));
    };
    switch (archive_kind(archive)) {
    case ArchiveKind::Zip:
        if (auto done = extract_zip_archive(archive, folders.game_new); !done) return give_up(done.error());
        break;
    case ArchiveKind::GzipTar:
        if (auto done = unpack_gzip_tar(archive, folders.game_new); !done) return give_up(done.error());
        break;
    case ArchiveKind::Unknown:
        return give_up(fmt::format("Don't know how to unpack {}", path_display(archive)));
    }
    const auto executable = game_executable_path().filename();
    // A link may stand for it only when it leads to a file of the build.
    if (!platform::file_inside(folders.game_new / executable, folders.game_new))
        return give_up(fmt::format("The download has no {}", path_display(executable)));
    // Renamed into place, a build whose files are still only in memory could come back
    // from a power cut as empty files.
    if (auto synced = platform::sync_file_system(folders.game_new); !synced) return give_up(synced.error());
    platform::kill_point("unpack.synced");
    return swap_in_build(folders);
}

}  // namespace orvane
