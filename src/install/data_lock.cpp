#include "install/data_lock.hpp"

#include "common/path_text.hpp"
#include "install/paths.hpp"
#include "platform/fs_ops.hpp"

#include <fmt/format.h>

namespace orvane {

std::expected<DataFolderLock, std::string> lock_data_folder() {
    const auto folder = data_dir();
    // Taken right before the download, whose folder goes inside this one: a data folder that
    // can't be made is a downloads folder that can't be made.
    if (auto made = platform::create_dir_all(folder); !made)
        return std::unexpected(fmt::format("Couldn't create {}: {}", path_display(downloads_dir()), made.error()));
    // The file stays: deleting it would let a newcomer lock a fresh file beside a holder.
    const auto file = folder / "launcher.lock";
    auto lock = platform::FileLock::try_acquire(file);
    if (!lock) return std::unexpected(fmt::format("Couldn't lock {}: {}", path_display(file), lock.error()));
    if (!*lock) return std::unexpected(std::string("Another download is already running"));
    return std::move(**lock);
}

}  // namespace orvane
