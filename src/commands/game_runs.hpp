#pragma once
// One game at a time on the machine: what "the game runs" means to every command.
#include <cstddef>

namespace orvane {

struct App;

// Whether a game some launcher started (or anything it started) still holds "game.lock"
// shared, besides the `own_holds` the caller has on it itself. Asked of the system's table of
// locks, never by taking the lock.
bool game_lock_held(std::size_t own_holds = 0);

// This launcher's own game, or one any launcher on the machine started.
bool game_runs(const App& app);

}  // namespace orvane
