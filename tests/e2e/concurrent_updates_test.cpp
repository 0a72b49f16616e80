// Two real --update runs on one data folder: the second one must not touch what the first
// is downloading, unpacking and swapping. The release server holds the download half-way
// until the test lets it go, so that the runs really overlap.
#include "../install/tree_snapshot.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <atomic>
#include <csignal>
#include <mutex>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Serves one zip build whose first download stalls half-way until gate_open_ is set, so a second
// --update can be started while the first one still holds its partial file.
class ConcurrentUpdates : public testing::Test {
protected:
    void SetUp() override {
        const auto src = root_ / "src";
        write_file(src / "orvane.exe", "#!/bin/sh\necho orvane\n");
        // 600 KiB of pseudo-random bytes, made by a linear congruential step that keeps the top
        // byte of each state, so the zip does not shrink it and half of the archive is a real
        // partial download.
        std::string noise(600 * 1024, '\0');
        std::uint32_t x = 99;
        for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        write_file(src / "data" / "noise.bin", noise);
        // Forty small files, each holding 500 copies of one letter, cycling through 'a' to 'z'.
        for (int i = 0; i < 40; ++i) write_file(src / "data" / fmt::format("file{}.txt", i), std::string(500, 'a' + i % 26));
        fs::create_directories(root_ / "serve");
        test::pack(src, {"zip", "-q", "-r", (root_ / "serve" / "build.zip").string(), "."});
        // body_ is read once here, and every download request is served from it.
        body_ = read_file(root_ / "serve" / "build.zip");

        auto& s = server_.server();
        s.Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            // manifest_ is written after the server has started, so the handler reads it only
            // under the mutex.
            std::lock_guard lock(mutex_);
            res.set_content(manifest_, "application/json");
        });
        // The first request gets half at once and the rest once the test opens the gate.
        s.Get("/files/build.zip", [this](const httplib::Request&, httplib::Response& res) {
            // Only the request that raises the count to 1 is held at the gate; every later request
            // is served straight through.
            const bool first = ++file_requests_ == 1;
            res.set_content_provider(body_.size(), "application/octet-stream",
                                     [this, first](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = body_.size() / 2;
                                         // Any offset below half is answered with the whole first
                                         // half in one write; after that, the first request marks
                                         // half_sent_ and waits for the gate before sending the
                                         // rest from the asked offset.
                                         if (offset < half) return sink.write(body_.data(), half);
                                         if (first) half_sent_ = true;
                                         while (first && !gate_open_)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return sink.write(body_.data() + offset, body_.size() - offset);
                                     });
        });
        server_.start();
        // The manifest needs server_.url, so it is built after start and stored under the same
        // mutex the handler takes.
        std::lock_guard lock(mutex_);
        manifest_ = test::release_manifest("2.0.0", "build.zip", server_.url("/files/build.zip"),
                                           root_ / "serve" / "build.zip");
    }
    // Opening the gate releases a handler that may still be waiting at it when a test ends early.
    void TearDown() override { gate_open_ = true; }

    std::map<std::string, std::optional<std::string>> env() const {
        return {{"ORVANE_HOME", home().string()}, {"ORV_RELEASE_FEED", server_.url("/api/releases/latest")}};
    }
    // Starts --update without waiting; its output goes to files named after `name`.
    pid_t start(const std::string& name) {
        const std::vector<std::string> argv{test::launcher_binary(), "--update"};
        const auto e = env();
        const auto out = root_ / (name + ".out"), err = root_ / (name + ".err");
        const test::ChildExec child(argv, e, out, err);
        // The ChildExec is built before the fork; the child only calls exec on it, and the parent
        // gets the pid to wait on later.
        const pid_t pid = ::fork();
        if (pid == 0) child.exec();
        return pid;
    }
    int wait_for(pid_t pid) {
        int status = 0;
        // waitpid is retried for as long as a signal interrupts it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return test::exit_code_of(status);
    }
    // run, unlike start, waits for the launcher to end and returns its exit code and both outputs.
    test::RunResult run() { return test::run_program({test::launcher_binary(), "--update"}, env()); }

    fs::path home() const { return root_ / "home"; }
    // The four aligned lines --update prints before any progress; `installed` is either a version
    // or "none".
    std::string head(const std::string& installed) const {
        return fmt::format("data      {}\nfeed      {}\ninstalled {}\nlatest    2.0.0\n", home().string(),
                           server_.url("/api/releases/latest"), installed);
    }
    std::string installed_line() const { return fmt::format("installed 2.0.0 to {}\n", (home() / "game").string()); }

    test::TempDir root_;
    std::string body_;
    std::mutex mutex_;
    std::string manifest_;  // guarded by mutex_
    std::atomic<int> file_requests_{0};
    std::atomic<bool> half_sent_{false};
    std::atomic<bool> gate_open_{false};
    test::LocalServer server_;  // last: stopped before the fields its handlers use
};

// While the first run is held half-way, a second run must fail at once with exit 1, print only the
// header and one error line, and leave the partial file and the game folder alone.
TEST_F(ConcurrentUpdates, TheSecondUpdaterFailsAtOnceAndTouchesNothing) {
    const pid_t first = start("first");
    ASSERT_TRUE(test::eventually([&] { return half_sent_.load(); }));
    const auto part = home() / "downloads" / "build.zip.part";
    // Waits for the partial file to exist with content, so the second run meets a download that is
    // really under way.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(part) && fs::file_size(part) > 0; }));
    const auto part_size = fs::file_size(part);

    auto second = run();
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.out, head("none"));
    EXPECT_EQ(second.err, "error: Another download is already running\n");
    // A count still at 1 shows the second run stopped before it asked for the build.
    EXPECT_EQ(file_requests_.load(), 1) << "the second run asked for nothing";
    EXPECT_GE(fs::file_size(part), part_size) << "the first run's download was not cut back";
    EXPECT_FALSE(fs::exists(home() / "game.new"));

    // Once the gate opens, the first run finishes and installs a tree equal to the source, and a
    // third run then finds 2.0.0 up to date.
    gate_open_ = true;
    EXPECT_EQ(wait_for(first), 0) << read_file(root_ / "first.err");
    EXPECT_EQ(read_file(root_ / "first.out"), head("none") + "download ...\nverify ...\n" + installed_line());
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));

    auto after = run();
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, head("2.0.0") + "up to date\n");
}

// A SIGKILLed run gets no chance to release its lock, yet the next run must still take the lock
// and install in full.
TEST_F(ConcurrentUpdates, AKilledUpdaterLeavesNoLockBehind) {
    const pid_t first = start("first");
    ASSERT_TRUE(test::eventually([&] { return half_sent_.load(); }));
    ::kill(first, SIGKILL);
    // A death by signal is expected as 128 plus the signal number, as shells report it.
    EXPECT_EQ(wait_for(first), 128 + SIGKILL);
    // The gate is opened so that the killed run's held handler returns; the next run's request is
    // not the first, so it is never held anyway.
    gate_open_ = true;

    auto next = run();
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_EQ(next.out, head("none") + "download ...\nverify ...\n" + installed_line());
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
}

// The lock needs no write access: a "launcher.lock" the player can only read still lets the
// update run. Root writes anything, so as root the launcher runs as "nobody".
TEST_F(ConcurrentUpdates, ALockFileThePlayerCannotWriteStillLocks) {
    // No overlap is needed here, so the download is never held.
    gate_open_ = true;
    const auto lock_file = home() / "launcher.lock";
    write_file(lock_file, "");
    // Read permission only, for owner, group and others alike.
    fs::permissions(lock_file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> argv{test::launcher_binary(), "--update"};
    // As root, the launcher runs through setpriv as user and group 65534; the data folder is
    // handed to that user, and the temporary root gets others-execute so that user can reach it.
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
        ASSERT_EQ(::chown(home().c_str(), 65534, 65534), 0);
        fs::permissions(root_.path(), fs::perms::others_exec, fs::perm_options::add);
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    auto r = test::run_program(argv, env());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, head("none") + "download ...\nverify ...\n" + installed_line());
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
}

}  // namespace
}  // namespace orvane
