/*
 * Decides from the software-drawing override, then from a render node in the folder, whether
 * hardware drawing is available.
 */
#include "platform/gpu.hpp"

#include "common/text.hpp"
#include "platform/env.hpp"

#include <system_error>

namespace orvane {

bool has_gpu(const std::filesystem::path& dri_dir) {
    // Read as Mesa reads it.
    if (auto forced = platform::env_var_os("LIBGL_ALWAYS_SOFTWARE")) {
        const std::string v = ascii_lower(*forced);
        if (v == "1" || v == "true" || v == "y" || v == "yes") return false;
    }
    std::error_code ec;
    // A missing or unreadable folder sets ec and ends the loop: no GPU.
    for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace orvane
