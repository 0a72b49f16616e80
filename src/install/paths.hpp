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

}  // namespace orvane
