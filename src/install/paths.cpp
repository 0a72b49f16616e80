/*
 * Derives every launcher path from one data folder. That folder is ORVANE_HOME when set, else
 * "Orvane" in the local application data folder, else "Orvane" under the working folder.
 */
#include "install/paths.hpp"

#include "platform/env.hpp"

namespace orvane {

std::filesystem::path data_dir() {
    // A set but empty ORVANE_HOME gives an empty path, so every joined path becomes relative to
    // the working folder.
    if (auto home = platform::env_var_os("ORVANE_HOME")) return std::filesystem::path(*home);
    if (auto base = platform::local_app_data_dir()) return *base / "Orvane";
    return std::filesystem::path(".") / "Orvane";
}

std::filesystem::path state_file_path() { return data_dir() / "state.json"; }
std::filesystem::path downloads_dir() { return data_dir() / "downloads"; }
std::filesystem::path game_dir() { return data_dir() / "game"; }
std::filesystem::path game_executable_path() { return game_dir() / "orvane.exe"; }
std::filesystem::path user_dir() { return data_dir() / "user"; }
std::filesystem::path game_lock_path() { return data_dir() / "game.lock"; }

}  // namespace orvane
