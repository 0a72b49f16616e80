#pragma once
// A fresh file to hand to a started program as its output.
#include "common/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// Creates the file anew for writing, never through a link and never waiting: a file, link or
// FIFO standing at the path is deleted first (a hard link's other names keep their content);
// a folder there fails with "Is a directory".
std::expected<UniqueFd, std::string> create_child_output(const std::filesystem::path& path, unsigned mode = 0644);

}  // namespace orvane::platform
