#pragma once
// A fake Steam under a temporary $HOME: ~/.local/share/Steam with "userdata" (two accounts, "0",
// "anonymous" and a plain file 456), the link ~/.steam/steam to it, a steam.sh that records its
// arguments, and a stand-in client process whose name is "steam".
#include "test_support.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace orvane::test {

class FakeSteam {
public:
    FakeSteam();
    ~FakeSteam();
    FakeSteam(const FakeSteam&) = delete;
    FakeSteam& operator=(const FakeSteam&) = delete;

    const std::filesystem::path& home() const { return home_.path(); }
    // Steam's folder as the launcher finds it (through the link ~/.steam/steam).
    std::filesystem::path steam_dir() const { return home() / ".steam" / "steam"; }
    // The real folder behind the link.
    std::filesystem::path install_dir() const { return home() / ".local" / "share" / "Steam"; }
    // The two accounts, in the order the folder listing gives them.
    std::vector<std::filesystem::path> accounts() const;
    std::filesystem::path own_file() const { return home() / "Apps" / "Orvane Launcher.AppImage"; }

    // Starts the stand-in client; steam.sh stops it on "-shutdown" and starts a new one without
    // arguments.
    void start_client();
    // Makes steam.sh ignore "-shutdown", as a Steam that hangs would.
    void ignore_shutdown();
    // The argument lines steam.sh has recorded so far.
    std::vector<std::string> calls() const;
    // Waits (generously) until steam.sh has recorded this many calls.
    bool wait_for_calls(std::size_t count) const;

private:
    TempDir home_;
    std::optional<ScopedEnv> home_env_;
    std::optional<ScopedEnv> appimage_env_;
    std::optional<ScopedEnv> game_id_env_;
    pid_t client_ = -1;
    std::thread reaper_;
};

// Whether some process named "steam" runs already (a real Steam on this machine).
bool foreign_steam_running();

}  // namespace orvane::test
