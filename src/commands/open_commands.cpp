/*
 * Opens folders and site pages with the system opener. open_path maps "user" and "blueprints" to
 * the user folder and its blueprints subfolder, and any other name to the data folder, creating
 * the folder first. open_site strips leading slashes and rejects pages with a scheme or a way up
 * before appending them to the site URL.
 */
#include "commands/commands.hpp"
#include "commands/site_page.hpp"
#include "common/path_text.hpp"
#include "install/paths.hpp"
#include "platform/fs_ops.hpp"
#include "platform/opener.hpp"
#include "release/feed.hpp"

namespace orvane {

CommandResult open_path(const std::string& which) {
    std::filesystem::path folder = which == "user"         ? user_dir()
                                   : which == "blueprints" ? user_dir() / "blueprints"
                                                           : data_dir();
    if (auto made = platform::create_dir_all(folder); !made) return std::unexpected(made.error());
    // An empty ORVANE_HOME names the working folder.
    const std::string shown = folder.empty() ? std::string(".") : path_display(folder);
    if (auto r = platform::open_in_explorer(shown); !r) return std::unexpected(r.error());
    return std::string("null");
}

std::optional<std::string_view> site_page_path(std::string_view page) {
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    if (page.find("://") != std::string_view::npos || page.find("..") != std::string_view::npos) return std::nullopt;
    return page;
}

CommandResult open_site(const std::string& page) {
    const auto rest = site_page_path(page);
    if (!rest) return std::unexpected("Not a site page");
    if (auto r = platform::open_in_explorer(site_url() + "/" + std::string(*rest)); !r) return std::unexpected(r.error());
    return std::string("null");
}

}  // namespace orvane
