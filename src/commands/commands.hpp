#pragma once
// The eight commands of the page. Answers are compact JSON texts; errors are the texts
// the page shows.
#include "app/app_handle.hpp"

#include <expected>
#include <functional>
#include <string>

namespace orvane {

struct App;

using CommandResult = std::expected<std::string, std::string>;
using CommandAnswer = std::function<void(CommandResult)>;

// Answered at once on the window thread.
CommandResult status(AppHandle& handle, App& app);
CommandResult open_path(const std::string& which);
CommandResult open_site(const std::string& page);

// Answered once through `answer`: at once, or, while a swap holds the game's lock, from a
// thread of its own when the swap lets go of it or after a few seconds. The window thread
// never waits on another process.
void play(AppHandle& handle, App& app, CommandAnswer answer);

// Run as tasks on the shell's runtime.
CommandResult check(AppHandle& handle, App& app);
CommandResult install(AppHandle& handle, App& app);
CommandResult update_launcher(AppHandle& handle, App& app);
CommandResult add_to_steam(AppHandle& handle, bool restart);

}  // namespace orvane
