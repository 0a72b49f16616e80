#pragma once
// Where this system keeps Steam and how to tell that it runs. On Windows these are the registry
// value SteamPath (read through "reg"), "C:\Program Files (x86)\Steam", "tasklist" listing
// "steam.exe" and "steam.exe"; here they are the link ~/.steam/steam, ~/.local/share/Steam,
// a process named "steam" and steam.sh.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// The folder the system records for Steam, exactly as recorded; none when nothing is recorded.
std::optional<std::filesystem::path> registered_steam_dir();

// The folder Steam installs into by default; none when it cannot be formed.
std::optional<std::filesystem::path> default_steam_dir();

// Steam's own program in its folder.
std::string_view steam_program_name();

// Starts Steam's program with these arguments, its standard input, output and error on the null
// device, and releases it at once: it never becomes a process the launcher has to reap. The
// error is the system's error text when it cannot be started.
std::expected<void, std::string> start_steam_program(const std::filesystem::path& program,
                                                     const std::vector<std::string>& args);

// Whether a Steam client process runs for any user.
bool steam_process_running();

// Whether a process name (the text of /proc/<pid>/comm) is Steam's client.
bool comm_names_steam(std::string_view comm);

}  // namespace orvane::platform
