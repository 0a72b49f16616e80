#include "install/clear_downloads.hpp"

#include "install/paths.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

namespace orvane {

void clear_downloads() {
    // Only the launcher's own folder: a link in its place leads to someone else's files.
    const auto folder = platform::open_folder(downloads_dir());
    if (!folder) return;
    const auto names = platform::folder_names(folder->fd);
    if (!names) return;
    for (const auto& name : *names) {
        (void)platform::remove_file_in(folder->fd, name);
        platform::kill_point("downloads.removed");
    }
}

}  // namespace orvane
