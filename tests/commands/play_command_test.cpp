#include "app/app.hpp"
#include "commands/commands.hpp"

#include "fake_app_handle.hpp"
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
    auto r = play(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The game isn't installed yet");
    EXPECT_FALSE(app->game_running.load());
    std::filesystem::create_directories(home / "game" / "orvane.exe");
    EXPECT_EQ(play(*handle, *app).error(), "The game isn't installed yet");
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
        auto r = play(*handle, *app);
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
    ASSERT_TRUE(play(*handle, *app));
    ASSERT_TRUE(exited_with("3"));
    EXPECT_FALSE(std::filesystem::exists(home / "outside.sh.ran"));
}

TEST_F(PlayCommand, RunsInUserFolderAndWatcherLogsBothStreamsAndReportsTheCode) {
    install_game();
    ScopedEnv code("GAME_CODE", "7");
    ScopedEnv wait("GAME_WAIT_FOR", (home / "go").string());
    test::write_file(home / "user" / "last-run.log", "old run output that must disappear\n");
    auto r = play(*handle, *app);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "null");
    EXPECT_TRUE(app->game_running.load());
    auto again = play(*handle, *app);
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
    ASSERT_TRUE(play(*handle, *app));
    ASSERT_TRUE(handle->wait_for_exit());
    EXPECT_EQ(handle->exit_codes(), std::vector<int>{0});
    EXPECT_TRUE(handle->events().empty()) << "no game-exited after a clean autoplay exit";
}

TEST_F(PlayCommand, WatcherKeepsTheLauncherAfterAFailedAutoplayExit) {
    app = std::make_unique<App>(*build_http_client(), true);
    handle = std::make_shared<test::FakeAppHandle>(*app);
    install_game();
    ScopedEnv code("GAME_CODE", "1");
    ASSERT_TRUE(play(*handle, *app));
    ASSERT_TRUE(exited_with("1"));
    EXPECT_TRUE(handle->exit_codes().empty());
}

TEST_F(PlayCommand, WatcherReportsNullForAKilledGame) {
    install_game("#!/bin/sh\nkill -9 $$\n");
    ASSERT_TRUE(play(*handle, *app));
    ASSERT_TRUE(exited_with("null"));
}

TEST_F(PlayCommand, StartFailureGivesTheFlagBack) {
    install_game("#!/nonexistent/interpreter\n");
    auto r = play(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start the game: No such file or directory (os error 2)");
    EXPECT_FALSE(app->game_running.load());
    install_game("\x7f" "ELF not really a program");
    r = play(*handle, *app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Couldn't start the game: Exec format error (os error 8)");
    EXPECT_FALSE(app->game_running.load()) << "a later play is not refused as running";
}

TEST_F(PlayCommand, UserFolderInTheWay) {
    install_game();
    test::write_file(home / "user", "a file where the folder belongs");
    auto r = play(*handle, *app);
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

        auto started = std::async(std::launch::async, [&] { return play(*handle, *app); });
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
        auto r = play(*handle, *app);
        ASSERT_TRUE(r) << r.error();
        ASSERT_TRUE(exited_with("0"));
        wait_not_running();
        EXPECT_FALSE(std::filesystem::exists(home / "nowhere"));
    }
}

TEST_F(PlayCommand, RacingPlaysStartOneGame) {
    install_game();
    ScopedEnv wait("GAME_WAIT_FOR", (home / "go").string());
    std::atomic<int> started{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            auto r = play(*handle, *app);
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
