#pragma once
// Writing the launcher's shortcut into every Steam account, closing and restarting a running
// Steam when the user agreed.
#include <chrono>
#include <expected>
#include <string>

namespace orvane {

// How long the worker waits for Steam to close after asking it to. Tests shorten these.
struct SteamCloseTimings {
    std::chrono::milliseconds limit{60'000};  // longest wait, from just after the request
    std::chrono::milliseconds poll{500};      // between two looks at whether Steam still runs
    std::chrono::milliseconds settle{1'000};  // after Steam is gone, before any file is touched
};

// The blocking worker of add_to_steam. "steam-running" is a signal for the page: Steam runs and
// the user has not agreed to close it yet.
std::expected<void, std::string> add_steam_shortcut(bool restart, const SteamCloseTimings& timings = {});

}  // namespace orvane
