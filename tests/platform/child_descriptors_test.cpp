// Programs the launcher starts get their standard streams and no other descriptor of the
// launcher's, whatever it holds open without close-on-exec (sockets, library files).
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "common/unique_fd.hpp"
#include "platform/process.hpp"
#include "platform/steam_host.hpp"
#include "played.hpp"
#include "fake_app_handle.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The descriptors listed in `ls -l /proc/self/fd` output, but ls's own handle on that folder.
std::set<int> listed_descriptors(const std::string& listing) {
    std::set<int> fds;
    const std::regex line(R"((\d+) -> (.*))");
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        if (std::regex_match(m[2].str(), std::regex(R"(/proc/\d+/fd)"))) continue;
        fds.insert(std::stoi(m[1].str()));
    }
    return fds;
}

// Whether this process has a descriptor of the file.
bool holds_file(const fs::path& file) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(it->path(), link_ec) == file) return true;
    }
    return false;
}

TEST(ChildDescriptors, StartedProgramsGetOnlyTheirStandardStreams) {
    test::TempDir dir;
    const auto script = dir / "list-fds";
    test::write_file(script, "#!/bin/sh\nexec ls -l /proc/self/fd > \"$1\"\n");
    ::chmod(script.c_str(), 0755);
    // What a library might leave open in the launcher: a file and a socket, both inheritable.
    orvane::UniqueFd file{::open("/dev/null", O_RDONLY)};
    orvane::UniqueFd socket{::socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_GE(file.fd, 3);
    ASSERT_GE(socket.fd, 3);

    orvane::UniqueFd log{::open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
    SpawnOptions redirected;
    redirected.stdout_fd = log.fd;
    redirected.stderr_fd = log.fd;

    struct Case {
        const char* how;
        std::function<bool(const std::string& out)> start;
    };
    const std::vector<Case> cases = {
        {"spawn_process",
         [&](const std::string& out) {
             auto child = spawn_process(script.string(), {out});
             return child && child->wait() == 0;
         }},
        {"spawn_process with output and errors redirected",
         [&](const std::string& out) {
             auto child = spawn_process(script.string(), {out}, redirected);
             return child && child->wait() == 0;
         }},
        {"spawn_detached", [&](const std::string& out) { return spawn_detached(script.string(), {out}).has_value(); }},
        {"start_steam_program",
         [&](const std::string& out) { return start_steam_program(script, {out}).has_value(); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto out = dir / ("fds" + std::to_string(n++));
        ASSERT_TRUE(c.start(out.string())) << c.how;
        ASSERT_TRUE(test::eventually([&] { return fs::exists(out) && fs::file_size(out) > 0; })) << c.how;
        // The listing is complete once ls has ended; its last line ends with a line feed.
        ASSERT_TRUE(test::eventually([&] { return test::read_file(out).ends_with("\n"); })) << c.how;
        EXPECT_EQ(listed_descriptors(test::read_file(out)), (std::set<int>{0, 1, 2})) << c.how << "\n"
                                                                                     << test::read_file(out);
    }
}

// The game also gets one descriptor of its own as fd 3: a shared lock on "game.lock" in the data
// folder, which it and whatever it starts keep until they end. The launcher keeps no copy.
TEST(ChildDescriptors, TheGameGetsItsStandardStreamsAndItsLockOnly) {
    test::TempDir home;
    test::ScopedEnv home_env("ORVANE_HOME", home.path().string());
    test::ScopedEnv out_env("FDS_OUT", (home / "fds").string());
    // The game lists its descriptors and what the system says of fd 3, whole files renamed into place.
    test::write_file(home / "game" / "orvane.exe",
                     "#!/bin/sh\n"
                     "cat /proc/self/fdinfo/3 > \"$FDS_OUT.info\"\n"
                     "ls -l /proc/self/fd > \"$FDS_OUT.tmp\"\n"
                     "mv \"$FDS_OUT.tmp\" \"$FDS_OUT\"\n");
    orvane::UniqueFd stray{::open("/dev/null", O_RDONLY)};  // inheritable, as a library might leave one
    ASSERT_GE(stray.fd, 3);

    App app(*build_http_client(), false);
    auto handle = std::make_shared<test::FakeAppHandle>(app);
    auto started = test::play_and_wait(*handle, app);
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(holds_file(home / "game.lock")) << "the launcher closed its copy after the start";
    ASSERT_TRUE(handle->wait_for_events([](const auto& events) { return !events.empty(); }));

    // ls's listing: its own handle on the folder aside, the streams plus fd 3 on the lock file.
    const std::string listing = test::read_file(home / "fds");
    EXPECT_EQ(listed_descriptors(listing), (std::set<int>{0, 1, 2, 3})) << listing;
    EXPECT_NE(listing.find("3 -> " + (home / "game.lock").string() + "\n"), std::string::npos) << listing;
    // A shared (READ) flock, not an exclusive one.
    const std::string info = test::read_file(home / "fds.info");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(lock:\s+\d+: FLOCK\s+ADVISORY\s+READ )"))) << info;
}

}  // namespace
}  // namespace orvane::platform
