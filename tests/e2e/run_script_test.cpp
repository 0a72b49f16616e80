// scripts/run.sh as the README runs it, stopped by a signal to the script alone (what `timeout`,
// an editor's stop button or a service manager sends): the launcher it started must end with it
// and give the data folder's lock back, and a run stopped before the launcher starts nothing more
// and leaves nothing running.
#include "proc_stat.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The running launcher started by `parent`, or none.
std::optional<pid_t> launcher_child_of(pid_t parent) {
    std::error_code ec;
    for (const pid_t pid : test::children_of(parent))
        if (fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == fs::path(test::launcher_binary()))
            return pid;
    return std::nullopt;
}

bool is_launcher(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == fs::path(test::launcher_binary());
}

// Whether another process holds the exclusive lock on the file.
bool locked(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

class RunScript : public testing::Test {
protected:
    void SetUp() override {
        // run.sh builds and starts build/'s launcher; another build of the tests is not it.
        if (fs::path(test::launcher_binary()) != fs::path(ORVANE_SOURCE_DIR) / "build" / "orvane-launcher")
            GTEST_SKIP() << "run.sh runs build/orvane-launcher, not this build's " << test::launcher_binary();
        auto& s = server_.server();
        s.Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            const std::string artifact = R"({"file": "build.zip", "url": ")" + server_.url("/files/build.zip") +
                                         R"(", "size": 1048576, "sha256": ")" + std::string(64, '0') + "\"}";
            res.set_content(R"({"version": "2.0.0", "game": {"windows-x86_64": )" + artifact + "}}",
                            "application/json");
        });
        // A download that starts and then holds still until the test ends.
        s.Get("/files/build.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1048576, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) {
                                             download_started_ = true;
                                             return sink.write(std::string(1024, 'x').data(), 1024);
                                         }
                                         while (!done_) std::this_thread::sleep_for(10ms);
                                         return false;
                                     });
        });
        server_.start();
    }
    void TearDown() override {
        done_ = true;
        if (launcher_ && is_launcher(*launcher_)) ::kill(*launcher_, SIGKILL);
        if (script_ > 0) {
            ::kill(script_, SIGKILL);
            ::waitpid(script_, nullptr, 0);
        }
    }

    test::LocalServer server_;
    test::TempDir dir_;
    std::atomic<bool> done_{false}, download_started_{false};
    pid_t script_ = -1;
    std::optional<pid_t> launcher_;
};

TEST_F(RunScript, ASignalToTheScriptEndsTheLauncherBeforeTheScript) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        download_started_ = false;
        launcher_.reset();
        const fs::path home = dir_ / ("home-" + std::to_string(sig));
        const test::ChildExec child({"bash", std::string(ORVANE_SOURCE_DIR) + "/scripts/run.sh"},
                                    {{"ORVANE_HOME", home.string()},
                                     {"ORV_RELEASE_FEED", server_.url("/api/releases/latest")},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt}},
                                    dir_ / "run.out", dir_ / "run.err");
        script_ = ::fork();
        if (script_ == 0) child.exec();

        // Without a display the script runs --status, then --update, which downloads under the lock.
        ASSERT_TRUE(test::eventually([&] { return download_started_.load(); }))
            << test::read_file(dir_ / "run.out") << test::read_file(dir_ / "run.err");
        ASSERT_TRUE(test::eventually([&] { return (launcher_ = launcher_child_of(script_)).has_value(); }));
        ASSERT_TRUE(test::eventually([&] { return locked(home / "launcher.lock"); }));

        ASSERT_EQ(::kill(script_, sig), 0);
        int status = 0;
        ASSERT_TRUE(test::eventually([&] { return ::waitpid(script_, &status, WNOHANG) == script_; }, 60s, 20ms))
            << "the script still runs";
        script_ = -1;
        // The launcher was waited for: by the time the script has ended, it is gone.
        EXPECT_FALSE(is_launcher(*launcher_));
        EXPECT_FALSE(locked(home / "launcher.lock"));
        EXPECT_EQ(test::exit_code_of(status), 128 + sig);
        if (is_launcher(*launcher_)) ::kill(*launcher_, SIGKILL);
    }
}

// A stop signal to the script while it builds ends the run there: with 128 + the signal's number,
// the build's processes stopped and waited for, and neither the sample feed nor the launcher
// started. The script runs from a copy of the tree whose build is a stand-in that starts a child
// and blocks, and whose feed and launcher only note that they ran.
TEST(RunScriptStop, ASignalDuringTheBuildStopsItAndStartsNothingMore) {
    test::TempDir dir;
    const fs::path tree = dir / "tree";
    const fs::path marks = dir / "marks";
    fs::create_directories(tree / "scripts");
    fs::create_directories(marks);
    fs::copy_file(fs::path(ORVANE_SOURCE_DIR) / "scripts" / "run.sh", tree / "scripts" / "run.sh");
    const auto program = [](const fs::path& path, const std::string& body) {
        test::write_file(path, body);
        fs::permissions(path, fs::perms::owner_all);
    };
    // The pids are written whole and then renamed: a file that is there is complete.
    program(tree / "scripts" / "build.sh",
            "#!/bin/sh\n"
            "sleep 600 &\n"
            "echo $$ $! > \"$MARKS/build.tmp\" && mv \"$MARKS/build.tmp\" \"$MARKS/build\"\n"
            "wait\n");
    program(tree / "tools" / "sample_feed.py", "import os\nopen(os.environ['MARKS'] + '/feed', 'w').close()\n");
    program(tree / "build" / "orvane-launcher", "#!/bin/sh\ntouch \"$MARKS/launcher\"\n");

    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        for (const auto& mark : fs::directory_iterator(marks)) fs::remove(mark.path());
        const test::ChildExec child({"bash", (tree / "scripts" / "run.sh").string()},
                                    {{"MARKS", marks.string()},
                                     {"ORVANE_HOME", (dir / "home").string()},
                                     {"ORV_RELEASE_FEED", std::nullopt},
                                     {"DISPLAY", std::nullopt},
                                     {"WAYLAND_DISPLAY", std::nullopt}},
                                    dir / "run.out", dir / "run.err");
        const pid_t script = ::fork();
        ASSERT_GE(script, 0);
        if (script == 0) child.exec();

        ASSERT_TRUE(test::eventually([&] { return fs::exists(marks / "build"); })) << test::read_file(dir / "run.err");
        pid_t build = 0, build_child = 0;
        ASSERT_EQ(std::sscanf(test::read_file(marks / "build").c_str(), "%d %d", &build, &build_child), 2);

        ASSERT_EQ(::kill(script, sig), 0);
        int status = 0;
        const bool ended = test::eventually([&] { return ::waitpid(script, &status, WNOHANG) == script; }, 60s, 20ms);
        if (!ended) {
            ::kill(script, SIGKILL);
            ::waitpid(script, &status, 0);
        }
        EXPECT_TRUE(ended) << "the script still ran";
        EXPECT_EQ(test::exit_code_of(status), 128 + sig);
        EXPECT_FALSE(test::process_runs(build)) << "the build";
        EXPECT_FALSE(test::process_runs(build_child)) << "the build's child";
        EXPECT_FALSE(fs::exists(marks / "feed")) << "the sample feed was started";
        EXPECT_FALSE(fs::exists(marks / "launcher")) << "the launcher was started";
        for (const pid_t left : {build, build_child})
            if (test::process_runs(left)) ::kill(left, SIGKILL);
    }
}

}  // namespace
}  // namespace orvane
