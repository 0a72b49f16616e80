#pragma once
// A scratch folder for the unpacking fuzz targets: each input is written as an archive
// beside a "box" that holds the unpacking folder and a watched file. After the unpacking
// nothing may have appeared, changed or gained a hard link outside the unpacking folder.
#include "platform/fs_ops.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::fuzz {

namespace fs = std::filesystem;

// Archives may name this folder in absolute links; it must stay empty.
inline const fs::path TRAP = "/tmp/orvane-fuzz-trap";
inline constexpr std::string_view WATCHED = "outside";

inline std::set<std::string> listing(const fs::path& dir) {
    std::set<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") out.insert(e->d_name);
        ::closedir(d);
    }
    return out;
}

inline std::string read_all(const fs::path& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[256];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

class UnpackSandbox {
public:
    UnpackSandbox() {
        // Memory-backed when there is such a folder: every input makes and deletes a tree.
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        struct stat st{};
        if (!(tmp && *tmp) && ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
            folder = "/dev/shm";
        std::string pattern = folder + "/orvane-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        root_ = pattern;
        ::mkdir(TRAP.c_str(), 0777);
    }
    ~UnpackSandbox() {
        (void)platform::remove_dir_all(root_);
        ::rmdir(TRAP.c_str());  // only when empty: another target may be using it
    }

    // A fresh box with an empty unpacking folder; the input is the archive.
    const fs::path& prepare(const std::uint8_t* data, std::size_t size, const std::string& archive_name) {
        (void)platform::remove_dir_all(box());
        if (!platform::create_dir_all(target())) std::abort();
        write(box() / WATCHED, "watched");
        for (const auto& name : listing(root_))
            if (name != "box") (void)::unlink((root_ / name).c_str());
        archive_ = root_ / archive_name;
        write(archive_, std::string_view(reinterpret_cast<const char*>(data), size));
        return archive_;
    }

    fs::path target() const { return box() / "target"; }

    // Traps when anything was written outside the unpacking folder.
    void check() const {
        if (listing(root_) != std::set<std::string>{"box", archive_.filename().string()}) __builtin_trap();
        if (listing(box()) != std::set<std::string>{std::string(WATCHED), "target"}) __builtin_trap();
        struct stat st{};
        if (::lstat(target().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) __builtin_trap();
        for (const auto& file : {box() / WATCHED, archive_}) {
            if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) __builtin_trap();
        }
        if (read_all(box() / WATCHED) != "watched") __builtin_trap();
        if (!listing(TRAP).empty()) __builtin_trap();
    }

private:
    fs::path box() const { return root_ / "box"; }
    static void write(const fs::path& path, std::string_view bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
        std::fclose(f);
    }

    fs::path root_;
    fs::path archive_;
};

}  // namespace orvane::fuzz
