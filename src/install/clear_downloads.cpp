#include "install/clear_downloads.hpp"

#include "install/paths.hpp"
#include "platform/fs_ops.hpp"
#include "platform/kill_point.hpp"

#include <filesystem>

namespace orvane {

void clear_downloads() {
    std::error_code ec;
    std::filesystem::directory_iterator it(downloads_dir(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        (void)platform::remove_file(it->path());
        platform::kill_point("downloads.removed");
    }
}

}  // namespace orvane
