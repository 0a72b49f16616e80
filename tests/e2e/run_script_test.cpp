// scripts/run.sh as the README runs it, stopped by a signal to the script alone (what `timeout`,
// an editor's stop button or a service manager sends): the launcher it started must end with it
// and give the data folder's lock back.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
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
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = test::read_file(entry.path() / "stat");
        // The parent's pid is the second field after the name in parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) != 1 || ppid != parent) continue;
        if (fs::read_symlink(entry.path() / "exe", ec) == fs::path(test::launcher_binary())) return std::stoi(name);
    }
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

}  // namespace
}  // namespace orvane
