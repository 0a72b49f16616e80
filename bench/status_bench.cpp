// The status command with 4 Steam accounts of 200 shortcuts each (ours last in every one).
// Prints the median and the slowest of many runs. Goal: under 5 ms.
#include "app/app.hpp"
#include "commands/commands.hpp"
#include "fake_app_handle.hpp"
#include "install/state.hpp"
#include "steam/shortcut.hpp"
#include "steam/vdf.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// Builds one shortcut entry with the same eight fields every time. The id is stored as the same 32
// bits read as signed, so 3000000000 becomes -1294967296.
VdfMap shortcut(const std::string& name, const std::string& exe, std::uint32_t id) {
    VdfMap m;
    m.entries.push_back({"appid", static_cast<std::int32_t>(id)});
    m.entries.push_back({"AppName", name});
    m.entries.push_back({"Exe", exe});
    m.entries.push_back({"StartDir", "\"/opt/games\""});
    m.entries.push_back({"icon", ""});
    m.entries.push_back({"LaunchOptions", ""});
    m.entries.push_back({"IsHidden", std::int32_t{0}});
    m.entries.push_back({"tags", VdfMap{}});
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    // The process id in the name gives each concurrent run its own scratch tree.
    const fs::path root = fs::temp_directory_path() / ("orvane-status-bench-" + std::to_string(::getpid()));
    const fs::path home = root / "home";
    const fs::path steam = home / ".local" / "share" / "Steam";
    const fs::path own = root / "Orvane.AppImage";
    fs::create_directories(root);
    // The launcher file gets some content. The lines below point HOME, APPIMAGE and ORVANE_HOME
    // into the scratch root and clear SteamGameId and XDG_DATA_HOME before the first status call.
    std::ofstream(own) << "launcher";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("APPIMAGE", own.c_str(), 1);
    ::setenv("ORVANE_HOME", (root / "data").c_str(), 1);
    ::unsetenv("SteamGameId");
    ::unsetenv("XDG_DATA_HOME");

    // Computed once, so the last entry of every account carries this same Exe text and the app id
    // derived from it.
    const std::string exe = shortcut_exe_text(own);
    for (int account = 1; account <= 4; ++account) {
        VdfMap list;
        // Adds 199 other games under keys "0" to "198" and then ours under "199". Our shortcut is
        // therefore the last of the 200 entries in each of the four accounts.
        for (int i = 0; i < 199; ++i) {
            const std::string other = "\"/opt/games/game" + std::to_string(i) + "\"";
            list.entries.push_back({std::to_string(i), shortcut("Game " + std::to_string(i), other,
                                                                shortcut_app_id(other))});
        }
        list.entries.push_back({"199", shortcut("Orvane", exe, shortcut_app_id(exe))});
        VdfMap file;
        file.entries.push_back({"shortcuts", std::move(list)});
        std::string bytes;
        write_vdf_map(file, bytes);
        // Accounts get the folders 1001 to 1004 under userdata.
        const fs::path config = steam / "userdata" / std::to_string(1000 + account) / "config";
        fs::create_directories(config);
        std::ofstream(config / "shortcuts.vdf", std::ios::binary) << bytes;
    }
    (void)save_state(State{"1.0.0", "game.zip"});

    App app(*build_http_client(), false);
    test::FakeAppHandle handle(app);
    auto first = status(handle, app);
    // An untimed first call must answer with this exact JSON fragment, steam available and added.
    // Otherwise the timings would measure a wrong answer.
    if (!first || first->find("\"steam\":{\"available\":true,\"added\":true}") == std::string::npos) {
        std::fprintf(stderr, "unexpected answer: %s\n", first ? first->c_str() : first.error().c_str());
        return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = status(handle, app);
        const auto t1 = std::chrono::steady_clock::now();
        if (!r) return 1;
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // After sorting, the median is at index size/2 and p95 at size*95/100; with 200 runs these are
    // indexes 100 and 190.
    std::sort(ms.begin(), ms.end());
    std::printf("status, 4 accounts x 200 shortcuts: median %.2f ms, p95 %.2f ms over %d runs (goal: under 5 ms)\n",
                ms[ms.size() / 2], ms[ms.size() * 95 / 100], runs);
    // The scratch tree is removed only on this successful path.
    fs::remove_all(root);
    return 0;
}
