/*
 * Tests how the launcher finds a Steam install, its own executable, the Steam account folders and
 * each account's shortcuts file, and how it starts, detects and stops a Steam process. Each test
 * builds its own folders in a TempDir and sets HOME or APPIMAGE through ScopedEnv, so the results
 * come from those folders and not from the machine's real Steam. The executable tests fork a
 * copied probe program and replace or remove its file while it runs. The process tests use
 * FakeSteam and are skipped when another process named steam already runs, because
 * is_steam_running would see that process.
 */
#include "steam/steam_locate.hpp"

#include "fake_steam.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::FakeSteam;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Both candidate folders exist in every case, so only the presence of userdata decides the result.
// The recorded .steam/steam wins whenever it has userdata, whatever the default folder holds.
// .local/share/Steam is only the fallback, and with no userdata in either folder nothing is found.
TEST(SteamInstallDir, RecordedFolderFirstThenTheDefaultOneEachWithUserdata) {
    struct Case {
        const char* name;
        bool recorded_has_userdata, default_has_userdata;
        // nullopt means steam_install_dir must return an empty result for this case.
        std::optional<std::string> expected;  // relative to $HOME
    };
    const Case cases[] = {
        {"both", true, true, ".steam/steam"},
        {"only the default one", false, true, ".local/share/Steam"},
        {"only the recorded one", true, false, ".steam/steam"},
        {"neither", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh home for each case, so folders made for one case can't satisfy the next.
        TempDir home;
        ScopedEnv env("HOME", home.path().string());
        // Both folders are made up front, so a folder that exists but has no userdata must be
        // rejected.
        fs::create_directories(home / ".steam/steam");
        fs::create_directories(home / ".local/share/Steam");
        if (c.recorded_has_userdata) fs::create_directories(home / ".steam/steam/userdata");
        if (c.default_has_userdata) fs::create_directories(home / ".local/share/Steam/userdata");
        auto dir = steam_install_dir();
        if (c.expected) {
            ASSERT_TRUE(dir) << c.name;
            EXPECT_EQ(*dir, home.path() / *c.expected) << c.name;
        } else {
            EXPECT_FALSE(dir) << c.name;
        }
    }
}

// A regular file named userdata doesn't count. With HOME unset, even a real userdata folder in the
// default place isn't found.
TEST(SteamInstallDir, UserdataMustBeAFolderAndHomeMustBeKnown) {
    TempDir home;
    write_file(home / ".steam/steam/userdata", "a file");
    {
        ScopedEnv env("HOME", home.path().string());
        EXPECT_FALSE(steam_install_dir());
    }
    // This folder is made only after the first check, so the last check fails only because HOME is
    // unknown.
    fs::create_directories(home / ".local/share/Steam/userdata");
    ScopedEnv env("HOME", std::nullopt);
    EXPECT_FALSE(steam_install_dir());
}

// APPIMAGE is returned as it stands, even though no such file exists. Without APPIMAGE, the result
// must resolve to the same file as /proc/self/exe.
TEST(OwnExecutablePath, AppImageFirstUncheckedElseTheRunningProgram) {
    {
        ScopedEnv env("APPIMAGE", "/nowhere/Orvane.AppImage");
        EXPECT_EQ(own_executable_path(), fs::path("/nowhere/Orvane.AppImage"));
    }
    ScopedEnv env("APPIMAGE", std::nullopt);
    auto own = own_executable_path();
    ASSERT_TRUE(own);
    // Both sides are canonicalised because own may spell the same file differently.
    EXPECT_EQ(fs::canonical(*own), fs::canonical("/proc/self/exe"));
}

// The " (deleted)" suffix, with its leading space and at the very end, is dropped only when the
// path left behind exists. For example, "orvane-launcher (deleted)" becomes the existing
// orvane-launcher, while "gone (deleted)" stays as it is. A missing space, a trailing space, or a
// bare suffix that would leave an empty path also keep the text unchanged.
TEST(OwnExecutablePath, LinkTextLosesTheDeletedMarkOnlyWhenThePathItLeavesExists) {
    TempDir dir;
    // This file exists, so the first case has a real file to strip the suffix down to.
    write_file(dir / "orvane-launcher", "the new file");
    const std::string d = dir.path().string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {d + "/orvane-launcher (deleted)", d + "/orvane-launcher"},
        {d + "/orvane-launcher", d + "/orvane-launcher"},
        {d + "/gone (deleted)", d + "/gone (deleted)"},           // removed, not replaced
        {d + "/orvane-launcher(deleted)", d + "/orvane-launcher(deleted)"},
        {d + "/orvane-launcher (deleted) ", d + "/orvane-launcher (deleted) "},
        {" (deleted)", " (deleted)"},
    };
    for (const auto& [link, path] : cases) EXPECT_EQ(platform::exe_path_from_link(link), fs::path(path)) << link;
}

// Runs a copy of a small program that prints its own file once its input ends; in between its
// file is replaced, as a package upgrade does, or removed.
std::string own_file_of_copy_after(const fs::path& copy, bool replace) {
    // copy_file fails if copy already exists, so each call needs a path that isn't used yet.
    fs::copy_file(ORVANE_OWN_FILE_PROBE, copy);
    // The read end of this pipe becomes the child's stdin. The probe prints only when its input
    // ends, so the parent decides when it prints. On failure, the error text is returned in place
    // of output, and the caller's comparison fails.
    int input[2];
    if (::pipe(input) != 0) return "pipe failed";
    TempDir logs;
    // APPIMAGE is cleared for the child, so the path it reports can't come from that variable.
    const test::ChildExec child({copy.string()}, {{"APPIMAGE", std::nullopt}}, logs / "out", logs / "err");
    const pid_t pid = ::fork();
    // The child closes both original pipe ends, so the parent holds the only write end. Otherwise
    // EOF would never reach the child's stdin.
    if (pid == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        child.exec();
    }
    ::close(input[0]);
    // The kernel's exe link names the copy only once exec has finished. Replacing the file before
    // that point would start the new file instead. The link is polled every 5 ms for up to 30 s.
    const fs::path exe = "/proc/" + std::to_string(pid) + "/exe";
    test::eventually([&] {
        std::error_code ec;
        return fs::read_symlink(exe, ec) == copy;
    }, std::chrono::seconds(30), std::chrono::milliseconds(5));
    // Renaming over the path works like a package upgrade: the running process keeps the old file,
    // and a new file now sits at the same path. Removing the file leaves nothing at the path.
    if (replace) {
        fs::copy_file(ORVANE_OWN_FILE_PROBE, copy.string() + ".new");
        fs::rename(copy.string() + ".new", copy);
    } else {
        fs::remove(copy);
    }
    ::close(input[1]);
    // waitpid runs before the log is read, so the child's output is complete.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return test::read_file(logs / "out");
}

// When the file was replaced, the probe must print the plain path, because something exists there
// again. When it was removed, the path keeps " (deleted)".
TEST(OwnExecutablePath, ARunningProgramWhoseFileWasReplacedStillNamesThatFile) {
    TempDir dir;
    const fs::path replaced = dir / "orvane-launcher";
    EXPECT_EQ(own_file_of_copy_after(replaced, true), replaced.string());
    const fs::path removed = dir / "removed-launcher";
    EXPECT_EQ(own_file_of_copy_after(removed, false), removed.string() + " (deleted)");
}

// Only "123", "00", "0123" and "999" count. "0" itself is excluded, but "00" is kept. Names with
// letters or spaces, the regular file 456 and the dangling link 888 are all dropped, and the link
// 999 to a folder is followed.
TEST(SteamAccountDirs, DigitNamedFoldersButZeroInListingOrder) {
    TempDir steam;
    const auto userdata = steam / "userdata";
    for (const char* name : {"0", "123", "00", "anonymous", "12a", "0123", "1 2"}) fs::create_directories(userdata / name);
    write_file(userdata / "456", "");
    fs::create_directories(steam / "elsewhere");
    fs::create_directory_symlink(steam / "elsewhere", userdata / "999");  // links are followed
    fs::create_symlink(steam / "missing", userdata / "888");

    // The expected list is built with directory_iterator, so the order is the listing order and
    // not a sorted order.
    std::vector<fs::path> expected;
    for (const auto& e : fs::directory_iterator(userdata)) {
        const auto name = e.path().filename().string();
        if (name == "123" || name == "00" || name == "0123" || name == "999") expected.push_back(e.path());
    }
    EXPECT_EQ(steam_account_dirs(steam.path()), expected);
    // A missing Steam folder gives an empty list, not an error.
    EXPECT_TRUE(steam_account_dirs(steam / "no-such-folder").empty());
}

// A missing file, a missing parent folder and an empty file all read as success with no entries.
// Damaged content gives parser messages. Errors from the operating system give "Couldn't read
// <path>: <text> (os error N)".
TEST(ReadShortcutsFile, Cases) {
    TempDir dir;
    write_file(dir / "empty.vdf", "");
    // 12 bytes: the map is opened but never closed.
    write_file(dir / "damaged.vdf", std::string("\x00shortcuts\x00\x01", 12));
    write_file(dir / "odd-type.vdf", std::string("\x04k\x00", 3));
    // 21 bytes are the 13-byte file plus 8 trailing bytes, which the reader leaves unread; this
    // gives one entry.
    write_file(dir / "good.vdf", std::string("\x00shortcuts\x00\x08\x08trailing", 21));
    fs::create_directories(dir / "folder.vdf");
    // A good file padded to the cap reads; one byte more is too large to read at all.
    const std::string good(std::string("\x00shortcuts\x00\x08\x08", 13));
    // A file of exactly SHORTCUTS_MAX_BYTES reads, and the zero padding after the root's end byte
    // is ignored.
    write_file(dir / "at-cap.vdf", good + std::string(SHORTCUTS_MAX_BYTES - good.size(), '\0'));
    write_file(dir / "over-cap.vdf", good);
    fs::resize_file(dir / "over-cap.vdf", SHORTCUTS_MAX_BYTES + 1);
    write_file(dir / "huge.vdf", good);
    // A 1 GiB sparse file must give the same error as the file one byte over the cap, so the size
    // is judged before the content is read.
    fs::resize_file(dir / "huge.vdf", std::uintmax_t{1} << 30);  // sparse: no disk, nor memory once capped

    struct Case {
        fs::path path;
        std::optional<std::string> error;
        std::size_t entries = 0;
    };
    const Case cases[] = {
        {dir / "missing.vdf", std::nullopt},
        {dir / "no-config" / "shortcuts.vdf", std::nullopt},
        {dir / "empty.vdf", std::nullopt},
        {dir / "good.vdf", std::nullopt, 1},
        {dir / "damaged.vdf", "shortcuts.vdf ends early"},
        {dir / "odd-type.vdf", "shortcuts.vdf has an unknown field type 4"},
        {dir / "folder.vdf", "Couldn't read " + (dir / "folder.vdf").string() + ": Is a directory (os error 21)"},
        {dir / "at-cap.vdf", std::nullopt, 1},
        {dir / "over-cap.vdf", "Couldn't read " + (dir / "over-cap.vdf").string() + ": File too large (os error 27)"},
        {dir / "huge.vdf", "Couldn't read " + (dir / "huge.vdf").string() + ": File too large (os error 27)"},
        {dir / "empty.vdf" / "x", "Couldn't read " + (dir / "empty.vdf/x").string() + ": Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        auto map = read_shortcuts_file(c.path);
        if (c.error) {
            ASSERT_FALSE(map) << c.path;
            EXPECT_EQ(map.error(), *c.error);
        } else {
            ASSERT_TRUE(map) << c.path << ": " << map.error();
            EXPECT_EQ(map->entries.size(), c.entries) << c.path;
        }
    }
}

// The shortcuts file is expected to be rejected with EINVAL without blocking. A FIFO would wait
// for a writer, and /dev/zero, reached here through a symlink, would never end.
TEST(ReadShortcutsFile, AFifoOrADeviceIsUnreadableAtOnce) {
    TempDir dir;
    const auto fifo_path = dir / "userdata" / "7" / "config" / "shortcuts.vdf";
    test::WaitingFifo fifo(fifo_path);
    auto from_fifo = read_shortcuts_file(fifo_path);
    EXPECT_FALSE(fifo.released_a_reader()) << "the reader waited on a FIFO";
    ASSERT_FALSE(from_fifo);
    EXPECT_EQ(from_fifo.error(), "Couldn't read " + fifo_path.string() + ": Invalid argument (os error 22)");

    fs::create_symlink("/dev/zero", dir / "zero.vdf");
    auto from_device = read_shortcuts_file(dir / "zero.vdf");
    ASSERT_FALSE(from_device);
    EXPECT_EQ(from_device.error(), "Couldn't read " + (dir / "zero.vdf").string() + ": Invalid argument (os error 22)");
}

class SteamProcess : public testing::Test {
protected:
    void SetUp() override {
        // is_steam_running would count a foreign process, so its results here would mean nothing.
        if (test::foreign_steam_running()) GTEST_SKIP() << "a process named steam already runs on this machine";
    }
};

TEST_F(SteamProcess, RunningWhileAProcessNamedSteamLives) {
    FakeSteam steam;
    // Before start_client, no process named steam exists.
    EXPECT_FALSE(is_steam_running());
    steam.start_client();
    EXPECT_TRUE(is_steam_running());

    // Steam's own script with "-shutdown" stops it (the fake one as the real one would).
    const SteamCommand command = steam_command(steam.steam_dir());
    EXPECT_EQ(command.program, steam.steam_dir() / "steam.sh");
    EXPECT_TRUE(command.args.empty());
    // The copy is used so that the command checked above is left as it was.
    SteamCommand shutdown = command;
    ASSERT_TRUE(shutdown.arg("-shutdown").spawn());
    ASSERT_TRUE(steam.wait_for_calls(1));
    // Polls every 10 ms, 2000 times, for up to 20 s, until the client is gone.
    for (int i = 0; i < 2000 && is_steam_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(is_steam_running());
    EXPECT_EQ(steam.calls(), std::vector<std::string>{"[-shutdown]"});
}

// After the FakeSteam scope ends, no process named steam may remain. This includes one started in
// the background while Steam's script was restarting the client.
TEST_F(SteamProcess, TheFakeSteamLeavesNoStandInBehind) {
    {
        FakeSteam steam;
        steam.start_client();
        // Steam's script restarting the client, and the fake dropped at once: the new stand-in
        // may not be in client.pid yet. Another one never gets there.
        ASSERT_TRUE(steam_command(steam.steam_dir()).spawn());
        const auto stand_in = (steam.install_dir() / "bin" / "steam").string();
        // sh starts stand_in with argument 600 in the background, detached from its stdio, and
        // exits at once with status 0.
        const auto started = test::run_program({"/bin/sh", "-c", "\"$0\" 600 </dev/null >/dev/null 2>&1 &", stand_in});
        ASSERT_EQ(started.exit_code, 0);
    }
    EXPECT_FALSE(is_steam_running());
}

// spawn reports the operating system's error text. A missing steam.sh gives ENOENT, and one
// without execute permission gives EACCES.
TEST(SteamCommand, ReportsAProgramThatCannotStart) {
    TempDir dir;
    auto missing = steam_command(dir.path()).arg("-shutdown").spawn();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    write_file(dir / "steam.sh", "#!/bin/sh\n");  // not executable
    auto not_executable = steam_command(dir.path()).spawn();
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace orvane
