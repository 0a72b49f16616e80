/*
 * Opens a folder or address with xdg-open in a detached child process.
 */
#include "platform/opener.hpp"

#include "platform/process.hpp"

namespace orvane::platform {

std::expected<void, std::string> open_in_explorer(const std::string& target) {
    return spawn_detached("xdg-open", {target});
}

}  // namespace orvane::platform
