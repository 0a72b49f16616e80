#pragma once
// The eight commands of the page. Answers are compact JSON texts; errors are the texts
// the page shows.
#include "app/app_handle.hpp"

#include <expected>
#include <string>

namespace orvane {

struct App;

using CommandResult = std::expected<std::string, std::string>;

// Answered at once on the window thread.
CommandResult status(AppHandle& handle, App& app);
CommandResult play(AppHandle& handle, App& app);
CommandResult open_path(const std::string& which);
CommandResult open_site(const std::string& page);

// Run as tasks on the shell's runtime.
CommandResult check(AppHandle& handle, App& app);
CommandResult install(AppHandle& handle, App& app);
CommandResult update_launcher(AppHandle& handle, App& app);
CommandResult add_to_steam(AppHandle& handle, bool restart);

}  // namespace orvane
