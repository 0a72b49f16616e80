#pragma once
#include <filesystem>

namespace orvane {

// Every call reads the environment anew, so a changed ORVANE_HOME takes effect at once.
std::filesystem::path data_dir();
std::filesystem::path state_file_path();
std::filesystem::path downloads_dir();
std::filesystem::path game_dir();
std::filesystem::path game_executable_path();
std::filesystem::path user_dir();
// Held shared by the game this launcher started, and whatever it started, for as long as they run.
std::filesystem::path game_lock_path();

}  // namespace orvane
