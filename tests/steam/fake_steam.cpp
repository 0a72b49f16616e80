#include "fake_steam.hpp"

#include "platform/steam_host.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {
namespace {

const char* const STEAM_SH = R"sh(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
echo "[$*]" >> "$here/calls.log"
case "$1" in
  -shutdown)
    [ -e "$here/ignore-shutdown" ] || kill "$(cat "$here/client.pid")" ;;
  "")
    "$here/bin/steam" 600 </dev/null >/dev/null 2>&1 &
    echo $! > "$here/client.pid" ;;
esac
)sh";

std::filesystem::path sleep_binary() {
    for (const char* p : {"/usr/bin/sleep", "/bin/sleep"})
        if (std::filesystem::exists(p)) return p;
    throw std::runtime_error("no sleep binary");
}

// The numbered entries of /proc: one for each process.
std::vector<std::filesystem::path> processes() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) out.push_back(it->path());
    }
    return out;
}

// Whether some process runs this script (a shell with the script's path among its arguments).
bool script_running(const std::filesystem::path& script) {
    for (const auto& proc : processes()) {
        const std::string cmdline = read_file(proc / "cmdline");
        for (std::size_t at = 0; at < cmdline.size();) {
            const std::size_t end = std::min(cmdline.find('\0', at), cmdline.size());
            std::error_code ec;
            if (std::filesystem::equivalent(cmdline.substr(at, end - at), script, ec)) return true;
            at = end + 1;
        }
    }
    return false;
}

// Kills every process started from this program file; answers how many there were.
int kill_started_from(const std::filesystem::path& program) {
    int found = 0;
    for (const auto& proc : processes()) {
        std::error_code ec;
        if (!std::filesystem::equivalent(proc / "exe", program, ec)) continue;
        ::kill(static_cast<pid_t>(std::stol(proc.filename().string())), SIGKILL);
        ++found;
    }
    return found;
}

}  // namespace

FakeSteam::FakeSteam() {
    // Orphans of steam.sh come back to this process, so every stand-in is reaped here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    home_env_.emplace("HOME", home().string());
    appimage_env_.emplace("APPIMAGE", own_file().string());
    game_id_env_.emplace("SteamGameId", std::nullopt);

    namespace fs = std::filesystem;
    const auto userdata = install_dir() / "userdata";
    for (const char* name : {"123", "0", "anonymous", "77"}) fs::create_directories(userdata / name);
    write_file(userdata / "456", "not an account");
    fs::create_directories(home() / ".steam");
    fs::create_symlink("../.local/share/Steam", home() / ".steam" / "steam");

    write_file(install_dir() / "steam.sh", STEAM_SH);
    fs::permissions(install_dir() / "steam.sh", fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(install_dir() / "bin");
    fs::copy_file(sleep_binary(), install_dir() / "bin" / "steam");
}

FakeSteam::~FakeSteam() {
    // A steam.sh that still runs may start one more stand-in, and a restarted stand-in may not
    // have reached client.pid yet: every process started from bin/steam goes, until steam.sh
    // and the stand-ins have stayed gone for a few looks.
    const auto script = install_dir() / "steam.sh";
    const auto program = install_dir() / "bin" / "steam";
    for (int quiet = 0, round = 0; quiet < 3 && round < 6000; ++round) {
        const bool busy = kill_started_from(program) > 0 || script_running(script);
        quiet = busy ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The first client is this process's child; restarted ones came back here as orphans.
    if (reaper_.joinable()) reaper_.join();
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {}
}

std::vector<std::filesystem::path> FakeSteam::accounts() const {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(install_dir() / "userdata")) {
        const auto name = e.path().filename().string();
        if (name == "123" || name == "77") out.push_back(steam_dir() / "userdata" / name);
    }
    return out;
}

void FakeSteam::start_client() {
    const std::string program = (install_dir() / "bin" / "steam").string();
    client_ = ::fork();
    if (client_ < 0) throw std::runtime_error("fork failed");
    if (client_ == 0) {
        ::execl(program.c_str(), "steam", "600", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    write_file(install_dir() / "client.pid", std::to_string(client_));
    // Reaped at once when steam.sh stops it, as Steam's own parent would.
    reaper_ = std::thread([pid = client_] { ::waitpid(pid, nullptr, 0); });
    for (int i = 0; i < 2000 && !platform::steam_process_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FakeSteam::ignore_shutdown() { write_file(install_dir() / "ignore-shutdown", ""); }

std::vector<std::string> FakeSteam::calls() const {
    std::vector<std::string> out;
    std::ifstream in(install_dir() / "calls.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool FakeSteam::wait_for_calls(std::size_t count) const {
    for (int i = 0; i < 3000; ++i) {
        if (calls().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool foreign_steam_running() { return platform::steam_process_running(); }

}  // namespace orvane::test
