/*
 * Reads environment variables raw, as UTF-8 text, or as a positive millisecond count, and finds
 * the data folder from XDG_DATA_HOME or HOME.
 */
#include "platform/env.hpp"

#include "common/utf8.hpp"

#include <charconv>
#include <cstdlib>

namespace orvane::platform {

std::optional<std::string> env_var_os(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_var(const char* name) {
    auto v = env_var_os(name);
    if (!v || !is_valid_utf8(*v)) return std::nullopt;
    return v;
}

std::chrono::milliseconds env_milliseconds(const char* name, std::chrono::milliseconds otherwise) {
    const auto text = env_var_os(name);
    if (!text) return otherwise;
    long ms = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // "250" gives 250 ms; "15ms", "-5", "0" or a number too big for long give otherwise.
    if (ec != std::errc() || end != text->data() + text->size() || ms <= 0) return otherwise;
    return std::chrono::milliseconds(ms);
}

std::optional<std::filesystem::path> local_app_data_dir() {
    // A relative or empty XDG_DATA_HOME is passed over for the HOME fallback.
    if (auto xdg = env_var_os("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return std::filesystem::path(*xdg);
    if (auto home = env_var_os("HOME"); home && !home->empty())
        return std::filesystem::path(*home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace orvane::platform
