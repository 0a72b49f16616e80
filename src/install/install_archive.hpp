#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace orvane {

// Unpacks a verified download into "game.new", checks for the game's executable at its
// top and swaps it in for "game". Before the swap a failure leaves "game" untouched.
std::expected<void, std::string> install_archive(const std::filesystem::path& archive);

// Puts the old build back as "game" when a swap was cut off between its two renames, unless
// another launcher holds the data folder (its swap may be running); run at start-up.
// install_archive does the same for its callers, who hold the lock.
void restore_interrupted_swap();

}  // namespace orvane
