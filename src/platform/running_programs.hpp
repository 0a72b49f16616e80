#pragma once
// The stand-in for the home system's hold on a running program's files, which makes the swap's
// rename fail while the game runs: here the swap asks first.
#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// Fails with the system's text for a busy resource when another process of this user (by its
// real user ID, so a non-dumpable one too) uses `folder` or a file or folder below it, by
// identity (device and inode, whatever name it is reached by): runs it as its program, works
// in it, has it as its root folder, holds a descriptor of it or has it mapped; or names it
// on its command line (an argument taken from the process's working folder where it is
// relative). A mapping is also matched by its name, for file systems that show other
// identities there. A process whose main thread has ended is seen through a thread still
// running. This process never counts; what cannot be read of a process is passed over; a
// folder that cannot be reached holds nothing that runs.
std::expected<void, std::string> ensure_no_program_runs_from(const std::filesystem::path& folder);

}  // namespace orvane::platform
