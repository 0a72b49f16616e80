#pragma once
// A real program started from a given path, the way games start: as a program of its own, as a
// script whose program is the shell, or through the system's loader. Killed when dropped.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace orvane::test {

class RunningCopy {
public:
    enum class Kind {
        Whole,            // a copy of sleep
        MainThreadEnded,  // a program whose main thread has ended while another one runs on
        Script,           // a "#!/bin/sh" script: the system names the shell as its program
        Loader,           // a program started as an argument of the loader, which is named instead
    };

    static constexpr const char* LOADER = "/lib64/ld-linux-x86-64.so.2";

    // Puts the program's file in place (and its folders), for a test that takes a picture of
    // the folder before it starts.
    static void place(const std::filesystem::path& program, Kind kind) {
        namespace fs = std::filesystem;
        fs::create_directories(program.parent_path());
        switch (kind) {
            case Kind::Whole: fs::copy_file("/bin/sleep", program); break;
            case Kind::MainThreadEnded: fs::copy_file(ORVANE_LINGERING_THREADS, program); break;
            case Kind::Loader: fs::copy_file(ORVANE_FILE_USER, program); break;
            case Kind::Script:
                // Says it has started, then waits in the shell itself on a FIFO no one writes to:
                // a child would outlive the shell's kill.
                write_file(program, "#!/bin/sh\n: > \"$1\"\nread line < \"$2\"\n");
                fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
                break;
        }
    }

    // `as` goes before the program's command line: a program that starts it as another user.
    explicit RunningCopy(const std::filesystem::path& program, Kind kind = Kind::Whole,
                         std::vector<std::string> as = {}) {
        namespace fs = std::filesystem;
        if (!fs::exists(program)) place(program, kind);
        const auto ready = signals_ / "ready";
        if (!as.empty()) fs::permissions(signals_.path(), fs::perms::all);
        if (kind == Kind::Script) {
            ::mkfifo((signals_ / "never").c_str(), 0644);
            as.insert(as.end(), {program.string(), ready.string(), (signals_ / "never").string()});
        } else if (kind == Kind::Loader) {
            as.insert(as.end(), {LOADER, program.string(), ready.string()});
        } else {
            as.insert(as.end(), {program.string(), "600"});
        }
        child_.emplace(as);
        const fs::path proc = "/proc/" + std::to_string(child_->pid());
        // Until the exec, the process's executable is still the test's; the other kinds are
        // ready once only its remaining thread names the program, or once they say so.
        const bool started = eventually([&] {
            if (kind == Kind::Script || kind == Kind::Loader) return fs::exists(ready);
            std::error_code ec;
            const bool whole = fs::read_symlink(proc / "exe", ec) == fs::canonical(program);
            if (kind == Kind::Whole) return whole;
            if (!ec) return false;
            for (fs::directory_iterator it(proc / "task", ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code link_ec;
                if (fs::read_symlink(it->path() / "exe", link_ec) == fs::canonical(program)) return true;
            }
            return false;
        });
        EXPECT_TRUE(started) << program << " did not get to run as asked";
    }

    void stop() { child_->stop(); }

private:
    TempDir signals_;
    std::optional<BackgroundChild> child_;
};

}  // namespace orvane::test
