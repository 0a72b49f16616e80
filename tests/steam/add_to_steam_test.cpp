/*
 * Exercises add_to_steam and add_steam_shortcut against a FakeSteam built under a temporary home.
 * Each case plants files or starts a client, calls the worker, then checks the account's
 * shortcuts.vdf, its .bak and .tmp siblings, the grid pictures and the argument lines steam.sh
 * recorded. steam_ is an optional so that looping tests can destroy the fake and build a fresh one
 * per case. expect_shortcut is the shared check for a successful account. Failure cases compare
 * the error text exactly and check that nothing further was written and that the second account
 * was never reached.
 */
#include "steam/add_to_steam.hpp"

#include "app/app.hpp"
#include "commands/commands.hpp"
#include "fake_app_handle.hpp"
#include "fake_steam.hpp"
#include "steam/shortcut.hpp"
#include "steam/steam_artwork.hpp"
#include "steam/steam_locate.hpp"
#include "steam/steam_status.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeSteam;
using test::read_file;
using test::write_file;

// Close timings handed to add_steam_shortcut instead of the ones add_to_steam uses, so a Steam
// that ignores the shutdown fails the test after short waits.
const SteamCloseTimings QUICK{1500ms, 50ms, 10ms};

// An existing file of the second kind of tool: one foreign shortcut with its own fields.
VdfMap foreign_shortcuts() {
    // A negative appid, a quoted Exe and a nested tags map mean that a round trip changing any
    // field's type or value shows up in the byte and entry comparisons below.
    VdfMap game{{
        {"appid", std::int32_t(-100)},
        {"AppName", vdf_string("Other Game")},
        {"Exe", vdf_string("\"/usr/games/other\"")},
        {"tags", VdfMap{{{"0", vdf_string("favorite")}}}},
    }};
    // The root holds "shortcuts" with the single entry "0", so a shortcut the worker appends is
    // expected under "1".
    return VdfMap{{{"shortcuts", VdfMap{{{"0", game}}}}}};
}

// Serialises with write_vdf_map so a test can plant a file and later compare the file's bytes with
// this string.
std::string bytes_of(const VdfMap& map) {
    std::string out;
    write_vdf_map(map, out);
    return out;
}

// On a read error this records a failure carrying the error text and returns an empty map, so
// later vdf_get lookups find nothing instead of dereferencing a failed result.
VdfMap read_back(const fs::path& file) {
    auto map = read_shortcuts_file(file);
    EXPECT_TRUE(map) << map.error();
    return map ? *map : VdfMap{};
}

class AddToSteam : public testing::Test {
protected:
    // The check runs before emplace, because a real process named steam would make
    // is_steam_running true whatever the fake does.
    void SetUp() override {
        if (test::foreign_steam_running()) GTEST_SKIP() << "a process named steam already runs on this machine";
        steam_.emplace();
    }
    FakeSteam& steam() { return *steam_; }
    // accounts() gives paths through the ~/.steam/steam link in folder-listing order; at() throws
    // if the account is missing.
    fs::path config(std::size_t account) { return steam().accounts().at(account) / "config"; }

    // The account holds our shortcut with its fields, its id agrees with the five pictures and
    // the icon field; answers the shortcut.
    VdfMap expect_shortcut(std::size_t account) {
        const auto root = read_back(config(account) / "shortcuts.vdf");
        const VdfValue* shortcuts = vdf_get(root, "shortcuts");
        EXPECT_TRUE(shortcuts && std::holds_alternative<VdfMap>(*shortcuts));
        if (!shortcuts || !std::holds_alternative<VdfMap>(*shortcuts)) return {};
        const std::string exe = shortcut_exe_text(steam().own_file());
        const std::uint32_t computed = shortcut_app_id(exe);
        const auto index = find_shortcut(std::get<VdfMap>(*shortcuts), exe, computed);
        EXPECT_TRUE(index);
        if (!index) return {};
        const VdfMap shortcut = std::get<VdfMap>(std::get<VdfMap>(*shortcuts).entries[*index].value);

        EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "Exe")), exe);
        // StartDir is the quoted parent folder of own_file, which is home/Apps.
        EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "StartDir")), "\"" + (steam().home() / "Apps").string() + "\"");
        EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "LaunchOptions")), "--play");
        EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "AppName")), "Orvane");
        // The file holds the id as int32; the unsigned cast gives the number used in file names,
        // so -5 would name pictures 4294967291.
        const auto id = static_cast<std::uint32_t>(std::get<std::int32_t>(*vdf_get(shortcut, "appid")));
        const fs::path grid = config(account) / "grid";
        // Unlike Exe and StartDir, the icon path is stored without quotes.
        EXPECT_EQ(std::get<std::string>(*vdf_get(shortcut, "icon")), (grid / (std::to_string(id) + "_icon.png")).string());
        // Each picture is named by the id followed by its suffix, for example 1234p.jpg.
        for (const auto& picture : steam_artwork())
            EXPECT_TRUE(fs::is_regular_file(grid / (std::to_string(id) + std::string(picture.suffix))))
                << picture.suffix;
        return shortcut;
    }

    void wait_until_running(bool running) {
        // Polls every 10 ms, at most 2000 times (about 20 seconds), and stops as soon as the state
        // matches; the EXPECT that follows reports a timeout.
        for (int i = 0; i < 2000 && is_steam_running() != running; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_EQ(is_steam_running(), running);
    }

    // Resetting destroys the fake, which kills its client processes, so emplace can start a clean
    // home.
    std::optional<FakeSteam> steam_;
};

TEST_F(AddToSteam, SteamNotRunningWritesAtOnceWhateverRestartSays) {
    // The fake is rebuilt on each pass, so the second pass finds no shortcuts.vdf and, as checked
    // below, makes no .bak of the first pass's output.
    for (bool restart : {false, true}) {
        steam_.reset();
        steam_.emplace();
        App app(*HttpClient::build(), false);
        auto handle = std::make_shared<test::FakeAppHandle>(app);
        auto answer = add_to_steam(*handle, restart);
        ASSERT_TRUE(answer) << answer.error();
        // A successful call answers with the text "null".
        EXPECT_EQ(*answer, "null");
        // Only folders 123 and 77 count as accounts; "0", "anonymous" and the plain file 456 are
        // skipped.
        for (std::size_t account : {0u, 1u}) {
            const VdfMap shortcut = expect_shortcut(account);
            EXPECT_EQ(std::get<std::int32_t>(*vdf_get(shortcut, "appid")),
                      static_cast<std::int32_t>(shortcut_app_id(shortcut_exe_text(steam().own_file()))));
            // There was no file, so there is nothing to back up.
            EXPECT_FALSE(fs::exists(config(account) / "shortcuts.vdf.bak"));
            EXPECT_FALSE(fs::exists(config(account) / "shortcuts.vdf.tmp"));
        }
        // No client ran, so steam.sh was never called: neither shutdown nor restart.
        EXPECT_TRUE(steam().calls().empty());
    }
}

TEST_F(AddToSteam, RunningSteamIsClosedOnlyWithRestartAndStartedAgain) {
    steam().start_client();
    App app(*HttpClient::build(), false);
    auto handle = std::make_shared<test::FakeAppHandle>(app);

    // Without restart, a running Steam makes the call fail with the code "steam-running" before
    // any config folder is created.
    auto asked = add_to_steam(*handle, false);
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), "steam-running");
    EXPECT_FALSE(fs::exists(config(0)));
    EXPECT_FALSE(fs::exists(config(1)));
    EXPECT_TRUE(steam().calls().empty());
    EXPECT_TRUE(is_steam_running());

    // The second press, with the real waits.
    auto answer = add_to_steam(*handle, true);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "null");
    expect_shortcut(0);
    expect_shortcut(1);
    // steam.sh logs "[$*]", so the shutdown is followed by an argument-less start; the wait covers
    // a restart logged after the answer came back.
    ASSERT_TRUE(steam().wait_for_calls(2));
    EXPECT_EQ(steam().calls(), (std::vector<std::string>{"[-shutdown]", "[]"}));
    // steam.sh starts the new client in the background, so its process may appear only after the
    // log line.
    wait_until_running(true);
}

TEST_F(AddToSteam, SteamThatNeverClosesIsLeftAloneAndNotRestarted) {
    steam().start_client();
    steam().ignore_shutdown();
    // With ignore-shutdown present, steam.sh logs the call but kills nothing, and the QUICK waits
    // run out.
    auto result = add_steam_shortcut(true, QUICK);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Steam didn't close. Close it yourself, then try again.");
    EXPECT_FALSE(fs::exists(config(0)));
    EXPECT_FALSE(fs::exists(config(1)));
    EXPECT_TRUE(is_steam_running());
    // A restart would have been started before the answer; mark the log after it.
    ASSERT_EQ(test::run_program({(steam().steam_dir() / "steam.sh").string(), "marker"}).exit_code, 0);
    EXPECT_EQ(steam().calls(), (std::vector<std::string>{"[-shutdown]", "[marker]"}));
}

TEST_F(AddToSteam, SteamWhoseScriptCannotStartIsLeftRunning) {
    steam().start_client();
    // Removing the script from install_dir also removes it through the steam_dir link, so the
    // shutdown cannot be launched and the client is never stopped.
    fs::remove(steam().install_dir() / "steam.sh");
    auto result = add_steam_shortcut(true, QUICK);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Couldn't close Steam: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(config(0)));
    EXPECT_TRUE(is_steam_running());
}

TEST_F(AddToSteam, ADamagedFirstAccountStopsTheWorkAndSteamComesBack) {
    steam().start_client();
    // The explicit length keeps the embedded zero bytes, which the plain C-string constructor
    // would cut at the first one.
    const std::string damaged("\x00shortcuts\x00\x00" "0\x00\x02" "appid\x00\x01", 23);
    write_file(config(0) / "shortcuts.vdf", damaged);

    auto result = add_steam_shortcut(true, QUICK);
    ASSERT_FALSE(result);
    // The file is read and rejected with the parser's own message, and it stays byte for byte as
    // planted.
    EXPECT_EQ(result.error(), "shortcuts.vdf ends early");
    EXPECT_EQ(read_file(config(0) / "shortcuts.vdf"), damaged);
    EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf.bak"));
    EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf.tmp"));
    EXPECT_FALSE(fs::exists(config(0) / "grid")) << "nothing is made for an account that fails";
    // Accounts are handled in order and the work stops at the first failure.
    EXPECT_FALSE(fs::exists(config(1)));  // the second account is not looked at
    // Steam was shut down before the failed read and is restarted even though the work failed.
    ASSERT_TRUE(steam().wait_for_calls(2));
    EXPECT_EQ(steam().calls(), (std::vector<std::string>{"[-shutdown]", "[]"}));
    wait_until_running(true);
}

// Runs the worker in a child process in which every rename fails as across file systems.
std::string add_with_renames_failing() {
    // The pipe carries the child's result text back, because failures inside the forked child
    // cannot be reported through gtest.
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // Only the child installs the filter, so the test process keeps working renames.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Loads the syscall number; rename, renameat and renameat2 jump forward 3, 2 and 1
        // instructions respectively, each landing on the final EXDEV return, while any other call
        // falls through to ALLOW.
        struct sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rename, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EXDEV),
        };
        // The instruction count is derived from the array, so adding a rule keeps the program
        // length right.
        struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
        std::string text;
        // An unprivileged process must set no_new_privs before it may install a filter; either
        // failure reports "no seccomp" so the test skips instead of failing.
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
            text = "no seccomp";
        } else {
            // With restart false the worker never calls steam.sh, so only the file work runs under
            // the filter.
            auto result = add_steam_shortcut(false, QUICK);
            text = result ? "ok" : result.error();
        }
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    // read returns 0 only once every write end is closed; the parent closed its own copy above, so
    // end of file arrives when the child exits.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

TEST_F(AddToSteam, AFailedRenameLeavesTheOldFileAndTheTemporaryOne) {
    const std::string before = bytes_of(foreign_shortcuts());
    write_file(config(0) / "shortcuts.vdf", before);

    const std::string answer = add_with_renames_failing();
    if (answer == "no seccomp") GTEST_SKIP() << "seccomp filters are not available here";
    // The error names the target file and carries the rename's EXDEV text.
    EXPECT_EQ(answer, "Couldn't write " + (config(0) / "shortcuts.vdf").string() +
                          ": Invalid cross-device link (os error 18)");
    EXPECT_EQ(read_file(config(0) / "shortcuts.vdf"), before);
    // The .bak exists although every rename failed, so the backup is written without renaming the
    // original.
    EXPECT_EQ(read_file(config(0) / "shortcuts.vdf.bak"), before);
    // The temporary file holds the new content: the foreign shortcut, then ours.
    auto written = read_shortcuts_file(config(0) / "shortcuts.vdf.tmp");
    ASSERT_TRUE(written) << written.error();
    const auto& shortcuts = std::get<VdfMap>(*vdf_get(*written, "shortcuts"));
    // The temporary file still parses and holds both shortcuts: the foreign one unchanged, ours
    // under the next key.
    ASSERT_EQ(shortcuts.entries.size(), 2u);
    EXPECT_EQ(shortcuts.entries[0], std::get<VdfMap>(*vdf_get(foreign_shortcuts(), "shortcuts")).entries[0]);
    EXPECT_EQ(shortcuts.entries[1].key, "1");
    // The failure on the first account stops the run before the second account's config is
    // created.
    EXPECT_FALSE(fs::exists(config(1)));
}

TEST_F(AddToSteam, ASecondRunChangesNothingButRewritesAnEqualFile) {
    const std::string original = bytes_of(foreign_shortcuts());
    write_file(config(0) / "shortcuts.vdf", original);
    // The first run backs up the planted file and writes ours next to the foreign shortcut.
    ASSERT_TRUE(add_steam_shortcut(false, QUICK));

    const auto shortcuts_file = config(0) / "shortcuts.vdf";
    const std::string first = read_file(shortcuts_file);
    EXPECT_EQ(read_file(config(0) / "shortcuts.vdf.bak"), original);
    const VdfMap shortcut = expect_shortcut(0);
    const auto id = std::to_string(static_cast<std::uint32_t>(std::get<std::int32_t>(*vdf_get(shortcut, "appid"))));
    // The user picks a hero of their own; the launcher must keep it.
    write_file(config(0) / "grid" / (id + "_hero.jpg"), "user's hero");
    // The bytes will be equal either way, so the inode is what tells a rewritten file from an
    // untouched one.
    struct stat before_stat{};
    ASSERT_EQ(::stat(shortcuts_file.c_str(), &before_stat), 0);
    const std::string second_account_first = read_file(config(1) / "shortcuts.vdf");

    ASSERT_TRUE(add_steam_shortcut(false, QUICK));
    EXPECT_EQ(read_file(shortcuts_file), first);
    EXPECT_EQ(read_file(config(1) / "shortcuts.vdf"), second_account_first);
    // The backup still holds the planted file, not the first run's output, so an existing .bak is
    // kept.
    EXPECT_EQ(read_file(config(0) / "shortcuts.vdf.bak"), original);
    EXPECT_EQ(read_file(config(0) / "grid" / (id + "_hero.jpg")), "user's hero");
    EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf.tmp"));
    struct stat after_stat{};
    ASSERT_EQ(::stat(shortcuts_file.c_str(), &after_stat), 0);
    EXPECT_NE(after_stat.st_ino, before_stat.st_ino);  // replaced by the rename, not left alone
    const auto entries = std::get<VdfMap>(*vdf_get(read_back(shortcuts_file), "shortcuts")).entries;
    ASSERT_EQ(entries.size(), 2u);  // the foreign shortcut and ours, once
}

// A file as large as the launcher still reads: the shortcut must never push it past that.
TEST_F(AddToSteam, ANewFileThatWouldPassTheReadLimitIsNotWritten) {
    // The foreign shortcuts with a long field of their own, so that the new file is
    // `new_size` bytes once ours is added.
    const auto padded = [&](std::size_t new_size) {
        // Adds a "notes" field of pad letters to the foreign shortcut; each extra letter adds
        // exactly one byte to the serialised file.
        const auto with_pad = [](std::size_t pad) {
            VdfMap root = foreign_shortcuts();
            vdf_set(std::get<VdfMap>(std::get<VdfMap>(*vdf_get(root, "shortcuts")).entries[0].value), "notes",
                    vdf_string(std::string(pad, 'n')));
            return root;
        };
        // Even with pad 0 the empty notes field is present, so the measured size and the padded
        // size differ only by pad; a target of 1000 over a 700-byte build would give pad 300.
        VdfMap grown = with_pad(0);
        const std::string exe = shortcut_exe_text(steam().own_file());
        // The icon path depends on config(0)'s grid folder, so the measured size matches the file
        // written for account 0.
        set_shortcut_fields(place_shortcut(grown, exe), steam().own_file(), config(0) / "grid");
        return bytes_of(with_pad(new_size - bytes_of(grown).size()));
    };
    struct Case {
        const char* name;
        std::size_t new_size;
        bool written;
    };
    // The two cases sit on either side of the limit: one byte over must be refused, exactly at it
    // must be written.
    for (const Case& c : {Case{"one byte past the limit", SHORTCUTS_MAX_BYTES + 1, false},
                          Case{"exactly at the limit", SHORTCUTS_MAX_BYTES, true}}) {
        SCOPED_TRACE(c.name);
        steam_.reset();
        steam_.emplace();
        const fs::path shortcuts_file = config(0) / "shortcuts.vdf";
        const fs::path grid = config(0) / "grid";
        const std::string before = padded(c.new_size);
        // Before ours is added the file is smaller than the target but within 1000 bytes of it,
        // which guards the padding arithmetic.
        ASSERT_LT(before.size(), c.new_size);
        ASSERT_GT(before.size() + 1000, c.new_size);
        write_file(shortcuts_file, before);

        auto result = add_steam_shortcut(false, QUICK);
        if (c.written) {
            ASSERT_TRUE(result) << result.error();
            // The written file is exactly the target size, which confirms the padding arithmetic.
            EXPECT_EQ(fs::file_size(shortcuts_file), c.new_size);
            expect_shortcut(0);
            expect_shortcut(1);
            EXPECT_EQ(read_file(config(0) / "shortcuts.vdf.bak"), before);
            // A successful write is reported by steam_status as added.
            EXPECT_TRUE(steam_status().added);
            continue;
        }
        ASSERT_FALSE(result);
        // Refused as a write: the file the launcher would have written is the one too large.
        EXPECT_EQ(result.error(), "Couldn't write " + shortcuts_file.string() + ": File too large (os error 27)");
        // The account keeps its files as they were, readable, and the next one is not looked at.
        EXPECT_EQ(read_file(shortcuts_file), before);
        // The planted file itself is under the limit and still parses.
        EXPECT_TRUE(read_shortcuts_file(shortcuts_file));
        EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf.bak"));
        EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf.tmp"));
        // No grid folder exists, so the size is refused before any picture is written.
        EXPECT_FALSE(fs::exists(grid));
        EXPECT_FALSE(fs::exists(config(1)));
        EXPECT_FALSE(steam_status().added);
    }
}

// What stands at the backup's path is the backup, seen through links, and is kept; a link that
// leads nowhere is no backup and gives way to a real one. No link is ever written through.
TEST_F(AddToSteam, WhateverStandsAtTheBackupIsKeptAndNeverWrittenThrough) {
    // The outside folder lies outside the config folder, so any write that follows a link from the
    // backup's path shows up here.
    const fs::path outside = steam().home() / "outside";
    // Both dangling links point here; if this path ever exists, a write went through a link.
    const fs::path nowhere = outside / "made-through-the-link";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        bool kept;
    };
    // Links that end nowhere count as no backup and are replaced; a link to an existing file and a
    // folder count as the backup and stay.
    const Case cases[] = {
        {"dangling link", [&](const fs::path& bak) { fs::create_symlink(nowhere, bak); }, false},
        {"link to a dangling link",
         [&](const fs::path& bak) {
             fs::create_directories(outside);
             fs::create_symlink(nowhere, outside / "dangling");
             fs::create_symlink(outside / "dangling", bak);
         },
         false},
        {"link to a file", [&](const fs::path& bak) { fs::create_symlink(outside / "kept.txt", bak); }, true},
        {"folder", [&](const fs::path& bak) { fs::create_directories(bak / "inside"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        steam_.reset();
        steam_.emplace();
        write_file(outside / "kept.txt", "someone else's file");
        const fs::path bak = config(0) / "shortcuts.vdf.bak";
        const std::string original = bytes_of(foreign_shortcuts());
        write_file(config(0) / "shortcuts.vdf", original);
        c.plant(bak);
        // The type is read without following links, so a kept link must still be a link
        // afterwards.
        const auto before = fs::symlink_status(bak).type();

        auto result = add_steam_shortcut(false, QUICK);
        ASSERT_TRUE(result) << result.error();
        expect_shortcut(0);
        if (c.kept) {
            EXPECT_EQ(fs::symlink_status(bak).type(), before);
        } else {
            // The dangling link itself is replaced by a regular file with the original bytes,
            // while its target stays absent.
            EXPECT_EQ(fs::symlink_status(bak).type(), fs::file_type::regular);
            EXPECT_EQ(read_file(bak), original);
        }
        EXPECT_FALSE(fs::exists(nowhere));
        EXPECT_EQ(read_file(outside / "kept.txt"), "someone else's file");
        // Clearing outside means the next case starts with only the kept.txt it writes.
        fs::remove_all(outside);
    }
}

TEST_F(AddToSteam, AnExistingShortcutKeepsItsIdForTheFileNames) {
    const std::string exe = shortcut_exe_text(steam().own_file());
    // An entry already holds our Exe with appid 1234, so find_shortcut matches it by Exe.
    VdfMap root{{{"shortcuts", VdfMap{{{"0", VdfMap{{{"Exe", vdf_string(exe)}, {"appid", std::int32_t(1234)}}}}}}}}};
    write_file(config(0) / "shortcuts.vdf", bytes_of(root));
    ASSERT_TRUE(add_steam_shortcut(false, QUICK));
    const VdfMap shortcut = expect_shortcut(0);
    EXPECT_EQ(std::get<std::int32_t>(*vdf_get(shortcut, "appid")), 1234);
    // The existing id names the pictures: "p.jpg" becomes 1234p.jpg.
    EXPECT_TRUE(fs::exists(config(0) / "grid" / "1234p.jpg"));
}

TEST_F(AddToSteam, MissingPiecesAreReportedBeforeAnythingIsTouched) {
    // userdata stays but holds no account folders.
    for (const auto& account : steam().accounts()) fs::remove_all(account);
    auto no_accounts = add_steam_shortcut(false, QUICK);
    ASSERT_FALSE(no_accounts);
    EXPECT_EQ(no_accounts.error(), "Sign in to Steam once first");

    // Without userdata the message changes, so its absence is checked separately from an empty
    // userdata.
    fs::remove_all(steam().install_dir() / "userdata");
    auto no_steam = add_steam_shortcut(false, QUICK);
    ASSERT_FALSE(no_steam);
    EXPECT_EQ(no_steam.error(), "Steam isn't installed");
}

TEST_F(AddToSteam, AGridFolderThatCannotBeMadeIsNamed) {
    // A plain file occupies the grid folder's path, so creating the folder fails with ENOTDIR.
    write_file(config(0) / "grid", "a file where the grid folder belongs");
    auto result = add_steam_shortcut(false, QUICK);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Couldn't create " + (config(0) / "grid").string() + ": Not a directory (os error 20)");
    // No shortcuts.vdf is written, so the grid folder is made before the shortcuts file.
    EXPECT_FALSE(fs::exists(config(0) / "shortcuts.vdf"));
}

TEST_F(AddToSteam, AConfigThatIsAFileFailsTheReadAndMakesNothing) {
    // With config a plain file, reading config/shortcuts.vdf fails with ENOTDIR and is reported as
    // a read error rather than treated as a missing file.
    write_file(config(0), "a file where the config folder belongs");
    auto result = add_steam_shortcut(false, QUICK);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "Couldn't read " + (config(0) / "shortcuts.vdf").string() + ": Not a directory (os error 20)");
    EXPECT_EQ(read_file(config(0)), "a file where the config folder belongs");
    // The failure on the first account means the second account's config is never created.
    EXPECT_FALSE(fs::exists(config(1)));
}

}  // namespace
}  // namespace orvane
