#pragma once
// The stand-in for the home system's hold on a running program's files, which makes the swap's
// rename fail while the game runs: here the swap asks first.
#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

// Fails with the system's text for a busy resource when another process of this user uses a
// file inside `folder` (links in both paths resolved): runs it as its program, has it mapped
// or holds a descriptor of it or of the folder. This process never counts; processes that
// cannot be inspected are skipped; a folder that cannot be resolved holds nothing that runs.
std::expected<void, std::string> ensure_no_program_runs_from(const std::filesystem::path& folder);

}  // namespace orvane::platform
