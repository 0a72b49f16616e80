#include "install/paths.hpp"

#include "platform/env.hpp"

namespace orvane {

std::filesystem::path data_dir() {
    if (auto home = platform::env_var_os("ORVANE_HOME")) return std::filesystem::path(*home);
    if (auto base = platform::local_app_data_dir()) return *base / "Orvane";
    return std::filesystem::path(".") / "Orvane";
}

std::filesystem::path state_file_path() { return data_dir() / "state.json"; }
std::filesystem::path downloads_dir() { return data_dir() / "downloads"; }
std::filesystem::path game_dir() { return data_dir() / "game"; }
std::filesystem::path game_executable_path() { return game_dir() / "orvane.exe"; }
std::filesystem::path user_dir() { return data_dir() / "user"; }

std::string path_display(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    if (platform::is_valid_utf8(raw)) return raw;
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        // Take the longest valid sequence at i, else replace one byte.
        std::size_t len = 1;
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c >= 0xF0) len = 4; else if (c >= 0xE0) len = 3; else if (c >= 0xC0) len = 2;
        if (c >= 0x80 && (i + len > raw.size() || !platform::is_valid_utf8(std::string_view(raw).substr(i, len)))) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(raw, i, len);
        i += len;
    }
    return out;
}

}  // namespace orvane
