// The real binary's console mode with a standard stream that is full or closed, as a shell
// leaves it with 2>/dev/full or >&-.
#include "../install/tree_snapshot.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Serves a zip build whose download can be held after its first half until gate_open_ is set; the
// gate is open by default, and only the test that needs the hold closes it.
class ConsoleStreams : public testing::Test {
protected:
    void SetUp() override {
        test::write_file(root_ / "src" / "orvane.exe", "#!/bin/sh\necho orvane\n");
        test::write_file(root_ / "src" / "data" / "level.txt", std::string(300000, 'l'));
        fs::create_directories(root_ / "serve");
        test::pack(root_ / "src", {"zip", "-q", "-r", (root_ / "serve" / "build.zip").string(), "."});
        auto& s = server_.server();
        s.Get("/api/releases/latest", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            res.status = feed_status_;
            res.set_content(manifest_, "application/json");
        });
        // Half of the build at once, the rest once the gate is open.
        s.Get("/files/build.zip", [this](const httplib::Request&, httplib::Response& res) {
            // The build is read for each request and shared with the provider through a
            // shared_ptr, because httplib calls the provider after the handler has returned.
            auto body = std::make_shared<std::string>(test::read_file(root_ / "serve" / "build.zip"));
            res.set_content_provider(body->size(), "application/octet-stream",
                                     [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                         const size_t half = body->size() / 2;
                                         if (offset < half) return sink.write(body->data(), half);
                                         // Unlike a hold on the first request only, every request
                                         // passing the half-way point here waits while the gate is
                                         // closed.
                                         half_sent_ = true;
                                         while (!gate_open_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return sink.write(body->data() + offset, body->size() - offset);
                                     });
        });
        server_.start();
        std::lock_guard lock(mutex_);
        manifest_ = test::release_manifest("1.0.0", "build.zip", server_.url("/files/build.zip"),
                                           root_ / "serve" / "build.zip");
    }

    void TearDown() override { gate_open_ = true; }

    // The launcher started by the shell with `redirect` applied to its streams.
    std::vector<std::string> argv(const std::string& flag, const std::string& redirect) const {
        // The shell applies `redirect` to the exec itself, so the launcher, not the shell, starts
        // with that stream full or closed; for example argv("--status", ">&-") runs exec "$0" "$@"
        // >&- with the launcher as $0 and the flag as $@.
        return {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirect, test::launcher_binary(), flag};
    }
    std::map<std::string, std::optional<std::string>> env() const {
        return {{"ORVANE_HOME", home().string()}, {"ORV_RELEASE_FEED", server_.url("/api/releases/latest")}};
    }
    test::RunResult run(const std::string& flag, const std::string& redirect) {
        return test::run_program(argv(flag, redirect), env());
    }
    fs::path home() const { return root_ / "home"; }

    test::TempDir root_;
    std::mutex mutex_;
    std::string manifest_;  // guarded by mutex_
    // Atomic because the server thread reads it while the test writes it between cases.
    std::atomic<int> feed_status_{200};
    std::atomic<bool> half_sent_{false};
    std::atomic<bool> gate_open_{true};
    test::LocalServer server_;
};

// A failed write to stdout or stderr must not change the exit code: a good feed still gives 0, and
// a 404 feed still gives 1.
TEST_F(ConsoleStreams, AStreamThatCannotBeWrittenLeavesTheExitCodeAlone) {
    struct Case {
        int feed_status;
        const char* redirect;
        int exit_code;
    };
    for (const auto& c : {Case{200, ">/dev/full", 0}, Case{200, ">&-", 0}, Case{200, "2>&- >/dev/full", 0},
                          Case{404, "2>/dev/full", 1}, Case{404, "2>&-", 1}, Case{404, ">&- 2>&-", 1}}) {
        feed_status_ = c.feed_status;
        auto r = run("--status", c.redirect);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.redirect << " with the feed answering " << c.feed_status;
    }
    // --status writes no state.json, even when its output fails.
    EXPECT_FALSE(fs::exists(home() / "state.json"));
}

// With all three standard streams closed, descriptors 0 to 2 must point at /dev/null while the
// launcher has files and sockets open, so none of its own files or sockets took those numbers.
TEST_F(ConsoleStreams, ClosedStreamsLendTheirNumbersToNothingElse) {
    gate_open_ = false;
    const auto args = argv("--update", "<&- >&- 2>&-");
    const auto e = env();
    // ChildExec sets up the out and err files, but the shell's redirect then closes all three
    // streams before the launcher starts.
    const test::ChildExec child(args, e, root_ / "out", root_ / "err");
    const pid_t pid = ::fork();
    if (pid == 0) child.exec();
    // Half-way through the download the launcher has its files and sockets open.
    ASSERT_TRUE(test::eventually([&] { return half_sent_.load(); }));
    for (int fd = 0; fd <= 2; ++fd) {
        std::error_code ec;
        // Each /proc/<pid>/fd/<n> link names what the descriptor refers to; on a read error the
        // empty path fails the check.
        EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/{}", pid, fd), ec), fs::path("/dev/null")) << "descriptor " << fd;
    }
    gate_open_ = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Closed streams must not stop the install from finishing.
    EXPECT_EQ(test::exit_code_of(status), 0);
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
}

}  // namespace
}  // namespace orvane
