#pragma once
// File-system operations with the home system's rules, errors as the bare system text
// ("Permission denied (os error 13)").
#include "common/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform {

using IoResult = std::expected<void, std::string>;

// Creates the folder and its missing parents; an existing folder is no error, an existing
// file is.
IoResult create_dir_all(const std::filesystem::path& dir);

// Deletes a folder with everything in it, at any depth with a few descriptors, without
// following links; a link is removed itself. Read-only entries do not stop it, as on the
// home system. A file or a link at the path is deleted as well. It never crosses into
// another mount (a bind mount of the same file system included): what something is mounted
// on stays, with the folders above it, and the result is "Device or resource busy".
IoResult remove_dir_all(const std::filesystem::path& dir);

// Opens the folder at `dir`, made with its missing parents where it is missing, never
// through a link: a link in its place is removed (never what it leads to) and a real folder
// made there. Anything else in its place fails with "File exists".
std::expected<UniqueFd, std::string> open_own_folder(const std::filesystem::path& dir);
// Opens an existing folder; a link in its place fails.
std::expected<UniqueFd, std::string> open_folder(const std::filesystem::path& dir);
// The names in the folder open at `dir`, without "." and "..".
std::expected<std::vector<std::string>, std::string> folder_names(int dir);
// Deletes `name` in the folder open at `dir`: a file, or a link itself; never a folder.
IoResult remove_file_in(int dir, const std::filesystem::path& name);
// Renames `from` to `to` inside the folder open at `dir`; an existing target file (or
// link) is replaced.
IoResult rename_in(int dir, const std::filesystem::path& from, const std::filesystem::path& to);

// Renames a file or folder; an existing target file is replaced.
IoResult rename_path(const std::filesystem::path& from, const std::filesystem::path& to);

// Deletes one file (never a folder).
IoResult remove_file(const std::filesystem::path& path);

bool path_exists(const std::filesystem::path& path);   // anything there, links not followed
bool path_is_file(const std::filesystem::path& path);  // a file, links followed
bool path_is_folder(const std::filesystem::path& path);  // a folder, links not followed
// Whether the path's attributes can be read (links followed): any such file counts as there.
bool path_has_metadata(const std::filesystem::path& path);

// The path with every link resolved; the path must exist.
std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path);

// Where `file` leads once every link is resolved, when that is a regular file below
// `folder` (its own links resolved too); none otherwise.
std::optional<std::filesystem::path> file_inside(const std::filesystem::path& file,
                                                 const std::filesystem::path& folder);

// An open file for writing, closed when dropped.
class OutputFile {
public:
    // Creates the file `name` in the folder open at `dir` anew, never through a link: a file
    // or link standing there is deleted first; a folder there fails with "Is a directory".
    // `mode` before the process's umask.
    static std::expected<OutputFile, std::string> create_replacing(int dir, const std::filesystem::path& name,
                                                                   unsigned mode = 0666);
    // The same at a path.
    static std::expected<OutputFile, std::string> create_replacing(const std::filesystem::path& path,
                                                                   unsigned mode = 0666);
    // Opens the existing file `name` in the folder open at `dir` for writing; a link there
    // is not followed but fails.
    static std::expected<OutputFile, std::string> open_existing(int dir, const std::filesystem::path& name);

    IoResult write_all(std::span<const char> bytes);
    IoResult write_all_at(std::span<const char> bytes, std::uint64_t offset);
    IoResult set_size(std::uint64_t size);
    // Access and modification time.
    IoResult set_times(std::int64_t seconds, long nanoseconds);
    // Starts writing what was written so far to the disk, without waiting for it.
    void start_writeback();
    // Writes the file's content to the disk and waits for it.
    IoResult sync();
    // The home system's read-only attribute: no one may write the file.
    IoResult make_read_only();
    IoResult close();
    // The open descriptor, for a started program's output; the file keeps owning it.
    int descriptor() const { return fd_.fd; }

private:
    explicit OutputFile(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

// Marks a folder read-only (links not followed).
IoResult make_dir_read_only(const std::filesystem::path& dir);

// Writes everything cached for the file system that holds `path` to its disk.
IoResult sync_file_system(const std::filesystem::path& path);
// Makes the folder's own entries (created, renamed, deleted names) durable.
IoResult sync_folder(const std::filesystem::path& dir);

}  // namespace orvane::platform
