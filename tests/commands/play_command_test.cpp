#include "app/app.hpp"
#include "commands/commands.hpp"
#include "install/swap.hpp"
#include "platform/fs_ops.hpp"

#include "played.hpp"
#include "fake_app_handle.hpp"
#include "lock_holder.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using test::ScopedEnv;

// The game prints to both streams, waits for a go file when asked, and exits with $GAME_CODE.
const char* kFakeGame = R"SH(#!/bin/sh
echo "out line from $(pwd)"
echo "err line" >&2
if [ -n "$GAME_WAIT_FOR" ]; then
  while [ ! -e "$GAME_WAIT_FOR" ]; do sleep 0.02; done
fi
exit ${GAME_CODE:-0}
)SH";

// One play as the dispatcher starts it on the window thread, here a thread of the test's own:
// whether that call came back, and the answer with the thread it came from.
class PlayCall {
public:
    PlayCall(AppHandle& handle, App& app) {
        auto answer = answer_;
        returned_ = std::async(std::launch::async, [&handle, &app, answer] {
            play(handle, app, [answer](CommandResult r) {
                answer->set_value({std::move(r), std::this_thread::get_id()});
            });
            return std::this_thread::get_id();
        });
        answered_ = answer_->get_future();
    }
    // The calling thread came back, answered or not; false when it still waits.
    bool returned() { return returned_.wait_for(test::LONG_WAIT) == std::future_status::ready; }
    // The answer, or none when none came in time.
    std::optional<CommandResult> answer() {
        if (answered_.wait_for(test::LONG_WAIT) != std::future_status::ready) return std::nullopt;
        return answered_.get().first;
    }
    // Whether the answer came from another thread than the call's (read only once answered).
    bool answered_elsewhere() {
        return answered_.valid() && answered_.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
               answered_.get().second != returned_.get();
    }

private:
    using Answer = std::pair<CommandResult, std::thread::id>;
    std::shared_ptr<std::promise<Answer>> answer_ = std::make_shared<std::promise<Answer>>();
    std::shared_future<Answer> answered_;
    std::shared_future<std::thread::id> returned_;
};

class PlayCommand : public testing::Test {
protected:
    void install_game(const std::string& body = kFakeGame) {
        test::write_file(home / "game" / "orvane.exe", body);
        ::chmod((home / "game" / "orvane.exe").c_str(), 0644);  // archives carry no modes
    }
    bool exited_with(const std::string& payload) {
        return handle->wait_for_events([&](const auto& events) {
            for (const auto& [name, p] : events)
                if (name == "game-exited" && p == payload) return true;
            return false;
        });
    }
    void wait_not_running() {
        for (int i = 0; i < 2000 && app->game_running.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    test::TempDir home;
    ScopedEnv home_env{"ORVANE_HOME", home.path().string()};
    std::unique_ptr<App> app = std::make_unique<App>(*build_http_client(), false);
    std::shared_ptr<test::FakeAppHandle> handle = std::make_shared<test::FakeAppHandle>(*app);
};

TEST_F(PlayCommand, NotInstalled) {
    auto r = test::play_and_wait(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The game isn't installed yet");
    EXPECT_FALSE(app->game_running.load());
    std::filesystem::create_directories(home / "game" / "orvane.exe");
    EXPECT_EQ(test::play_and_wait(*handle, *app).error(), "The game isn't installed yet");
}

// Only a file of the build is started or made executable, whatever links lead to it.
TEST_F(PlayCommand, AnExecutableLinkedOutOfTheBuildIsNeitherTouchedNorStarted) {
    const auto outside = home / "outside.sh";
    test::write_file(outside, "#!/bin/sh\ntouch \"$0.ran\"\n");
    ::chmod(outside.c_str(), 0644);
    std::filesystem::create_directories(home / "game");
    for (const auto& link : {outside, std::filesystem::path("../outside.sh")}) {
        std::filesystem::remove(home / "game" / "orvane.exe");
        std::filesystem::create_symlink(link, home / "game" / "orvane.exe");
        auto r = test::play_and_wait(*handle, *app);
        ASSERT_FALSE(r) << link;
        EXPECT_EQ(r.error(), "The game isn't installed yet");
        EXPECT_FALSE(app->game_running.load());
        struct stat st{};
        ASSERT_EQ(::stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << link;
    }
    // A link that stays inside the build is the build's own file.
    test::write_file(home / "game" / "bin" / "game.sh", "#!/bin/sh\nexit 3\n");
    std::filesystem::remove(home / "game" / "orvane.exe");
    std::filesystem::create_symlink("bin/game.sh", home / "game" / "orvane.exe");
    ASSERT_TRUE(test::play_and_wait(*handle, *app));
    ASSERT_TRUE(exited_with("3"));
    EXPECT_FALSE(std::filesystem::exists(home / "outside.sh.ran"));
}

TEST_F(PlayCommand, RunsInUserFolderAndWatcherLogsBothStreamsAndReportsTheCode) {
    install_game();
    ScopedEnv code("GAME_CODE", "7");
    ScopedEnv wait("GAME_WAIT_FOR", (home / "go").string());
    test::write_file(home / "user" / "last-run.log", "old run output that must disappear\n");
    auto r = test::play_and_wait(*handle, *app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_TRUE(app->game_running.load());
    auto again = test::play_and_wait(*handle, *app);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "The game is already running");
    test::write_file(home / "go", "");
    ASSERT_TRUE(exited_with("7"));
    wait_not_running();
    EXPECT_FALSE(app->game_running.load());
    const std::string log = test::read_file(home / "user" / "last-run.log");
    EXPECT_EQ(log, "out line from " + (home / "user").string() + "\nerr line\n");
    EXPECT_TRUE(handle->exit_codes().empty());
}

TEST_F(PlayCommand, WatcherEndsTheLauncherAfterACleanAutoplayExit) {
    app = std::make_unique<App>(*build_http_client(), true);
    handle = std::make_shared<test::FakeAppHandle>(*app);
    install_game();
    ASSERT_TRUE(test::play_and_wait(*handle, *app));
    ASSERT_TRUE(handle->wait_for_exit());
    EXPECT_EQ(handle->exit_codes(), std::vector<int>{0});
    EXPECT_TRUE(handle->events().empty()) << "no game-exited after a clean autoplay exit";
}

TEST_F(PlayCommand, WatcherKeepsTheLauncherAfterAFailedAutoplayExit) {
    app = std::make_unique<App>(*build_http_client(), true);
    handle = std::make_shared<test::FakeAppHandle>(*app);
    install_game();
    ScopedEnv code("GAME_CODE", "1");
    ASSERT_TRUE(test::play_and_wait(*handle, *app));
    ASSERT_TRUE(exited_with("1"));
    EXPECT_TRUE(handle->exit_codes().empty());
}

// A crash has a code, as a shell reports it, and keeps an autoplay launcher open to say so.
TEST_F(PlayCommand, AGameEndedByASignalReportsItsShellCode) {
    app = std::make_unique<App>(*build_http_client(), true);
    handle = std::make_shared<test::FakeAppHandle>(*app);
    for (const auto& [signal, code] : {std::pair{"SEGV", "139"}, {"ABRT", "134"}, {"KILL", "137"}}) {
        install_game(std::string("#!/bin/sh\nkill -") + signal + " $$\n");
        ASSERT_TRUE(test::play_and_wait(*handle, *app));
        ASSERT_TRUE(exited_with(code)) << signal;
        wait_not_running();
    }
    EXPECT_TRUE(handle->exit_codes().empty());
}

// One game at a time on the machine: a game another launcher started, or one whose helpers
// outlived this launcher's watch, holds the game's lock shared.
TEST_F(PlayCommand, AGameAnotherLauncherStartedIsAlreadyRunning) {
    install_game("#!/bin/sh\ntouch \"$0.ran\"\n");
    {
        test::LockHolder other_game(home / "game.lock", test::LockHolder::Kind::Shared);
        auto r = test::play_and_wait(*handle, *app);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The game is already running");
        EXPECT_FALSE(app->game_running.load());
    }
    EXPECT_FALSE(std::filesystem::exists(home / "game" / "orvane.exe.ran"));
    ASSERT_TRUE(test::play_and_wait(*handle, *app)) << "once it has ended, Play starts the game";
    ASSERT_TRUE(exited_with("0"));
    EXPECT_TRUE(std::filesystem::exists(home / "game" / "orvane.exe.ran"));
}

TEST_F(PlayCommand, StartFailureGivesTheFlagBack) {
    install_game("#!/nonexistent/interpreter\n");
    auto r = test::play_and_wait(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start the game: No such file or directory (os error 2)");
    EXPECT_FALSE(app->game_running.load());
    install_game("\x7f" "ELF not really a program");
    r = test::play_and_wait(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start the game: Exec format error (os error 8)");
    EXPECT_FALSE(app->game_running.load()) << "a later play is not refused as running";
}

TEST_F(PlayCommand, UserFolderInTheWay) {
    install_game();
    test::write_file(home / "user", "a file where the folder belongs");
    auto r = test::play_and_wait(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
    EXPECT_FALSE(app->game_running.load());
}

// Whatever stands at last-run.log, the game starts at once and nothing outside gets its output.
TEST_F(PlayCommand, TheLogIsMadeAnewWithoutFollowingALinkOrWaitingOnAFifo) {
    install_game();
    const auto log = home / "user" / "last-run.log";
    const auto outside = home / "outside.txt";
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool logged;  // a fresh log holds the run's output
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, true},
        {"symbolic link", [&] { std::filesystem::create_symlink(outside, log); }, true},
        {"dangling link", [&] { std::filesystem::create_symlink(home / "nowhere.txt", log); }, true},
        {"hard link", [&] { std::filesystem::create_hard_link(outside, log); }, true},
        {"folder", [&] { std::filesystem::create_directories(log / "inside"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home / "user");
        std::filesystem::create_directories(home / "user");
        std::filesystem::remove(home / "nowhere.txt");
        test::write_file(outside, "someone else's file\n");
        c.plant();
        handle = std::make_shared<test::FakeAppHandle>(*app);

        auto started = std::async(std::launch::async, [&] { return test::play_and_wait(*handle, *app); });
        if (started.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // A writer waiting on the FIFO goes on once a reader opens it.
            const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ADD_FAILURE() << "play waited on what stands at last-run.log";
            started.wait();
            ::close(reader);
            wait_not_running();
            continue;
        }
        auto r = started.get();
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(exited_with("0"));
        wait_not_running();
        EXPECT_EQ(test::read_file(outside), "someone else's file\n");
        EXPECT_FALSE(std::filesystem::exists(home / "nowhere.txt"));
        if (c.logged) {
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(log)));
            EXPECT_EQ(test::read_file(log), "out line from " + (home / "user").string() + "\nerr line\n");
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(log / "inside")) << "a folder there stays as it was";
        }
    }
}

// A lock file that can't be made costs only the lock: the game starts all the same, and a link
// in its place is not followed.
TEST_F(PlayCommand, ALockFileThatCannotBeMadeDoesNotStopTheGame) {
    install_game();
    const auto lock = home / "game.lock";
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"folder", [&] { std::filesystem::create_directory(lock); }},
        {"dangling link", [&] { std::filesystem::create_symlink(home / "nowhere", lock); }},
    };
    for (const auto& [what, plant] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(lock);
        plant();
        handle = std::make_shared<test::FakeAppHandle>(*app);
        auto r = test::play_and_wait(*handle, *app);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(exited_with("0"));
        wait_not_running();
        EXPECT_FALSE(std::filesystem::exists(home / "nowhere"));
    }
}

// While another process (a swap) holds the game's lock exclusively, the window thread comes back
// at once; the answer comes from another thread: the game once the lock is let go of, else the
// system's text for a lock still held after a few seconds.
TEST_F(PlayCommand, WhileTheGamesLockIsHeldElsewhereTheAnswerComesFromAnotherThread) {
    install_game();
    for (const bool let_go : {false, true}) {
        SCOPED_TRACE(let_go ? "let go of during the wait" : "held throughout");
        handle = std::make_shared<test::FakeAppHandle>(*app);
        test::LockHolder swap(home / "game.lock");
        PlayCall call(*handle, *app);
        if (!call.returned()) {
            swap.release();
            FAIL() << "play waited for the lock on the calling thread";
        }
        if (let_go) swap.release();
        const auto answer = call.answer();
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_TRUE(call.answered_elsewhere());
        if (let_go) {
            ASSERT_TRUE(*answer) << answer->error();
            ASSERT_TRUE(exited_with("0"));
            wait_not_running();
        } else {
            ASSERT_FALSE(*answer);
            EXPECT_EQ(answer->error(), "Couldn't start the game: Resource temporarily unavailable (os error 11)");
            EXPECT_FALSE(app->game_running.load());
            EXPECT_FALSE(std::filesystem::exists(home / "user" / "last-run.log")) << "the game did not start";
        }
    }
}

// A Play pressed while a swap has moved the old build aside and not yet put the new one in its
// place waits for the swap and starts the new build.
TEST_F(PlayCommand, APlayDuringASwapStartsTheBuildTheSwapLeaves) {
    install_game("#!/bin/sh\nexit 1\n");
    test::write_file(home / "game.new" / "orvane.exe", "#!/bin/sh\nexit 5\n");
    std::promise<void> in_gap, go_on;
    auto gap_reached = in_gap.get_future();
    auto rename = [&, going = go_on.get_future().share()](const std::filesystem::path& from,
                                                           const std::filesystem::path& to) {
        if (from.filename() == "game.new") {
            in_gap.set_value();
            going.wait();
        }
        return platform::rename_path(from, to);
    };
    const BuildFolders folders{home / "game", home / "game.new", home / "game.old", home / "game.lock"};
    auto swapped = std::async(std::launch::async, [&] { return swap_in_build(folders, rename); });
    ASSERT_EQ(gap_reached.wait_for(test::LONG_WAIT), std::future_status::ready);
    ASSERT_FALSE(std::filesystem::exists(home / "game")) << "the old build is aside";

    PlayCall call(*handle, *app);
    const bool returned = call.returned();
    go_on.set_value();
    ASSERT_TRUE(returned) << "play waited for the swap on the calling thread";
    ASSERT_TRUE(swapped.get());
    const auto answer = call.answer();
    ASSERT_TRUE(answer) << "no answer";
    ASSERT_TRUE(*answer) << answer->error();
    EXPECT_TRUE(exited_with("5")) << "the new build ran";
}

TEST_F(PlayCommand, RacingPlaysStartOneGame) {
    install_game();
    ScopedEnv wait("GAME_WAIT_FOR", (home / "go").string());
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            auto r = test::play_and_wait(*handle, *app);
            if (r) ++started;
            else if (r.error() == "The game is already running") ++refused;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(started.load(), 1);
    EXPECT_EQ(refused.load(), 5);
    test::write_file(home / "go", "");
    ASSERT_TRUE(exited_with("0"));
}

}  // namespace
}  // namespace orvane
