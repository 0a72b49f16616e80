#pragma once
// What a folder holds, to prove that an operation left it exactly as it was.
#include <filesystem>
#include <map>
#include <string>

#include "test_support.hpp"

namespace orvane::test {

// Relative path -> "dir", "link:<target>" or "file:<content>" (links not followed).
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(fs::symlink_status(root))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        if (it->is_symlink()) out[rel] = "link:" + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "dir";
        else out[rel] = "file:" + read_file(it->path());
    }
    return out;
}

}  // namespace orvane::test
