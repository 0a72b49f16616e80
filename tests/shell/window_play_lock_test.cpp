// The real launcher started with --play, the build up to date, while another process holds the
// game's lock exclusively as a swap in another launcher does: the window keeps answering while
// Play waits, and the game starts once the lock is let go of.
#include "lock_holder.hpp"
#include "window_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Whether the process has the file open, known by its device and inode.
bool has_open(pid_t pid, const fs::path& file) {
    std::error_code ec;
    for (fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code same_ec;
        if (fs::equivalent(it->path(), file, same_ec)) return true;
    }
    return false;
}

// The lock is let go of only after the window has been drawn at a new size: a window thread
// held by Play's wait could draw only once Play had given up, and the game would never start.
// The patience outlasts the test's own bounds, so the order alone decides.
TEST(WindowPlayLock, TheWindowKeepsAnsweringWhilePlayWaitsForTheGamesLockThenPlays) {
    TempDir home;
    const fs::path data = home / "data";
    write_file(data / "game/orvane.exe", "#!/bin/sh\ntouch \"$0.ran\"\n");
    write_file(data / "state.json", "{\"installedVersion\": \"0.2.0\", \"installedFile\": \"orvane-0.2.0.zip\"}");
    LockHolder swap(data / "game.lock");

    LocalServer server;
    serve_build_to_install(server);  // 0.2.0: the installed version
    server.start();
    Environment env = window_env(home.path(), data, server.url("/api/releases/latest"));
    env["ORVANE_TEST_PLAY_PATIENCE_MS"] = "600000";
    Program launcher({launcher_binary(), "--play"}, env);
    const std::vector<std::string> windows = wait_launcher_windows(launcher);
    ASSERT_FALSE(windows.empty());
    const std::string w = windows.front();

    // The page has checked and pressed Play: the launcher waits for the lock.
    ASSERT_TRUE(eventually([&] { return has_open(launcher.pid(), data / "game.lock") || launcher.ended(); }))
        << launcher.report();
    ASSERT_FALSE(launcher.ended()) << launcher.report();

    // A bigger window is drawn anew at its new size, main button at the lower right.
    x({"xdotool", "windowsize", w, "1400", "900"});
    const WindowImage drawn = wait_main_button_drawn(w);
    ASSERT_EQ(drawn.width, 1400) << "the window was not drawn again while Play waited";

    swap.release();
    EXPECT_TRUE(eventually([&] { return fs::exists(data / "game/orvane.exe.ran"); }))
        << "the game did not start once the lock was let go of; " << launcher.report();
}

}  // namespace
}  // namespace orvane::test
