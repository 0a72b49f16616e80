// The game this launcher started counts as running for every launcher, as long as it or anything
// it started lives, even where the process list shows nothing of the build: the real --update
// must not swap the build out from under it.
#include "../install/tree_snapshot.hpp"
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "played.hpp"
#include "fake_app_handle.hpp"
#include "proc_stat.hpp"
#include "release_fixture.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Whether the process now runs `program`, after its exec.
bool runs_program(pid_t pid, const fs::path& program) {
    std::error_code ec;
    return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec) == program;
}

// A game that leaves every trace of the build behind: it starts a child, moves its working
// folder away, keeps none of its descriptors but fd 3 and becomes a system program. Its pid and
// its child's are written whole and then renamed into place.
const char* kHidingGame = R"SH(#!/bin/sh
cd /
sleep 600 0<&- 1>&- 2>&- &
echo $$ $! > "$GAME_PIDS.tmp" && mv "$GAME_PIDS.tmp" "$GAME_PIDS"
exec sleep 600 0<&- 1>&- 2>&-
)SH";

class StartedGame : public testing::Test {
protected:
    void SetUp() override {
        write_file(root_ / "src" / "orvane.exe", "#!/bin/sh\necho new\n");
        release_.publish_build(root_ / "src", "2.0.0", "build.zip");
        write_file(home() / "game" / "orvane.exe", kHidingGame);
        write_file(home() / "state.json", state_);
    }
    void TearDown() override {
        // A failed test leaves no game behind, nor a watcher on an App that is gone.
        for (const pid_t pid : {child_, game_})
            if (pid > 0 && test::process_runs(pid)) ::kill(pid, SIGKILL);
        if (game_ > 0) (void)game_exited();
    }
    bool game_exited() {
        return handle_->wait_for_events([](const auto& events) {
            for (const auto& [name, payload] : events)
                if (name == "game-exited" && payload == "137") return true;  // SIGKILL, as a shell says
            return false;
        });
    }
    test::RunResult update() {
        return test::run_program({test::launcher_binary(), "--update"}, release_.env(home()));
    }
    void expect_refused() {
        const auto before = test::snapshot(home() / "game");
        auto r = update();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, test::UPDATE_REFUSED_GAME_RUNS);
        EXPECT_EQ(test::snapshot(home() / "game"), before);
        EXPECT_EQ(read_file(home() / "state.json"), state_);
    }
    fs::path home() const { return root_ / "home"; }

    test::TempDir root_;
    test::ReleaseServer release_{root_ / "serve"};
    const std::string state_ = "{\n  \"installedVersion\": \"1.0.0\",\n  \"installedFile\": \"old.zip\"\n}";
    test::ScopedEnv home_env_{"ORVANE_HOME", home().string()};
    test::ScopedEnv pids_env_{"GAME_PIDS", (root_ / "pids").string()};
    std::unique_ptr<App> app_ = std::make_unique<App>(*build_http_client(), false);
    std::shared_ptr<test::FakeAppHandle> handle_ = std::make_shared<test::FakeAppHandle>(*app_);
    pid_t game_ = 0, child_ = 0;
};

TEST_F(StartedGame, TheGameAndItsChildrenHoldTheBuildUntilTheyEndedHoweverTheyEnd) {
    const fs::path sleep_program = fs::canonical("/bin/sleep");
    auto started = test::play_and_wait(*handle_, *app_);
    ASSERT_TRUE(started) << started.error();

    ASSERT_TRUE(test::eventually([&] { return fs::exists(root_ / "pids"); }));
    ASSERT_EQ(std::sscanf(read_file(root_ / "pids").c_str(), "%d %d", &game_, &child_), 2);
    ASSERT_TRUE(
        test::eventually([&] { return runs_program(game_, sleep_program) && runs_program(child_, sleep_program); }));

    {
        SCOPED_TRACE("the game runs");
        expect_refused();
    }

    ASSERT_EQ(::kill(game_, SIGKILL), 0);
    ASSERT_TRUE(game_exited());
    {
        SCOPED_TRACE("the game ended, the child it started runs");
        expect_refused();
    }

    ASSERT_EQ(::kill(child_, SIGKILL), 0);
    ASSERT_TRUE(test::eventually([&] { return !test::process_runs(child_); }));
    auto r = update();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::snapshot(home() / "game"), test::snapshot(root_ / "src"));
    EXPECT_FALSE(fs::exists(home() / "game.old"));
}

}  // namespace
}  // namespace orvane
