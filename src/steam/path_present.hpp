#pragma once
#include <filesystem>
#include <system_error>

namespace orvane {

// Whether the path's attributes can be read (links followed): any such file counts as there.
inline bool path_present(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

}  // namespace orvane
