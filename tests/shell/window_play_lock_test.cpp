// The real launcher started with --play, the build up to date, while another process holds the
// game's lock exclusively as a swap in another launcher does: the window keeps answering while
// Play waits, and the page's status line then says why the game did not start.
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

TEST(WindowPlayLock, TheWindowKeepsAnsweringWhilePlayWaitsForTheGamesLockThenSaysWhy) {
    TempDir home;
    const fs::path data = home / "data";
    write_file(data / "game/orvane.exe", "#!/bin/sh\ntouch \"$0.ran\"\n");
    write_file(data / "state.json", "{\"installedVersion\": \"0.2.0\", \"installedFile\": \"orvane-0.2.0.zip\"}");
    LockHolder swap(data / "game.lock");

    LocalServer server;
    serve_build_to_install(server);  // 0.2.0: the installed version
    server.start();
    AccessibilityBus bus(home.path());
    ASSERT_FALSE(bus.address().empty());
    Environment env = window_env(home.path(), data, server.url("/api/releases/latest"));
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    Program launcher({launcher_binary(), "--play"}, env);
    const std::vector<std::string> windows = wait_launcher_windows(launcher);
    ASSERT_FALSE(windows.empty());
    const std::string w = windows.front();
    Program status({"/usr/bin/python3", ORVANE_PAGE_TEXT_SCRIPT, "status-line"},
                   {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"HOME", home.path().string()}, {"DISPLAY", std::nullopt}});
    const std::string refused = "Couldn't start the game: Resource temporarily unavailable (os error 11)";
    const auto shown = [&] { return status.out().find(refused) != std::string::npos; };

    // The page has checked and pressed Play: the launcher tries the lock (or has given up already).
    ASSERT_TRUE(eventually([&] { return has_open(launcher.pid(), data / "game.lock") || shown(); }))
        << launcher.report();

    // A bigger window is drawn anew at its new size, main button at the lower right.
    x({"xdotool", "windowsize", w, "1400", "900"});
    const WindowImage drawn = wait_main_button_drawn(w);
    EXPECT_EQ(drawn.width, 1400) << "the window was not drawn again while Play waited";

    EXPECT_TRUE(eventually(shown)) << "status line:\n" << status.out() << status.err() << launcher.report();
    EXPECT_FALSE(fs::exists(data / "game/orvane.exe.ran")) << "the game started";
    EXPECT_FALSE(launcher.ended()) << "the launcher stays open after a failed autoplay";
}

}  // namespace
}  // namespace orvane::test
