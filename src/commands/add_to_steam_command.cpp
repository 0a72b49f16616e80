/*
 * Runs the Steam shortcut step as a blocking task and answers JSON null on success, or passes its
 * error text on.
 */
#include "commands/commands.hpp"
#include "steam/add_to_steam.hpp"

namespace orvane {

CommandResult add_to_steam(AppHandle& handle, bool restart) {
    auto result = run_blocking_task(handle, [&] { return add_steam_shortcut(restart); });
    if (!result) return std::unexpected(std::move(result.error()));
    return std::string("null");
}

}  // namespace orvane
