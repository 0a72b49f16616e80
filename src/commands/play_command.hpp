#pragma once
#include "app/app_handle.hpp"
#include "platform/process.hpp"

#include <memory>

namespace orvane {

// Waits for the game, gives back the game-running flag, then tells the page or, after a
// clean exit in autoplay mode, ends the launcher.
void watch_game_exit(platform::ChildProcess game, std::shared_ptr<AppHandle> handle);

}  // namespace orvane
