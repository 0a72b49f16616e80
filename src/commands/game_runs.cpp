#include "commands/game_runs.hpp"

#include "app/app.hpp"
#include "install/paths.hpp"
#include "platform/lock_holders.hpp"

namespace orvane {

bool game_lock_held(std::size_t own_holds) {
    // Where the table can't be read, the swap's own look still finds another launcher's game.
    const auto holders = platform::shared_lock_holders(game_lock_path());
    return holders && *holders > own_holds;
}

bool game_runs(const App& app) { return app.game_running.load() || game_lock_held(); }

}  // namespace orvane
