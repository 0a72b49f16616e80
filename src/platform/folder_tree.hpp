#pragma once
// Writing below one folder without ever following a link: each folder is opened relative
// to its parent with O_NOFOLLOW and made where it is missing, each file created anew.
#include "common/unique_fd.hpp"
#include "platform/fs_ops.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

class FolderTree {
public:
    // The tree below `base`, which must be a folder (not a link to one).
    static std::expected<FolderTree, std::string> open(const std::filesystem::path& base);
    // The same tree for another thread: each one keeps its own last folder open.
    std::expected<FolderTree, std::string> duplicate() const;

    // Makes the folder at `relative` (plain names only) and its missing parents. As with
    // create_dir_all, an existing folder is no error; a file or link in the folder's place
    // fails with "File exists", one in a parent's place with "Not a directory".
    IoResult make_folder(const std::filesystem::path& relative);
    // Creates the file at `relative` anew, its parent folders made first (as above).
    std::expected<OutputFile, std::string> create_file(const std::filesystem::path& relative);
    // Opens the existing file at `relative` for writing; nothing is made.
    std::expected<OutputFile, std::string> open_file(const std::filesystem::path& relative);

private:
    explicit FolderTree(UniqueFd base) : base_(std::move(base)) {}
    // The folder at `relative`, open; the last one stays open for the next call.
    std::expected<int, std::string> folder(const std::filesystem::path& relative, bool make);

    UniqueFd base_;
    std::filesystem::path last_;  // what `last_fd_` holds, relative to the base
    UniqueFd last_fd_;
};

}  // namespace orvane::platform
