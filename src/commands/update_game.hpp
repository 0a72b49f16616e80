#pragma once
// Bringing the game to a release: download, verify, unpack, swap, save the state, clear the
// downloads. The window's install command and the console's --update both run it, each
// holding the data-folder lock around it.
#include "install/progress.hpp"
#include "net/http_client.hpp"
#include "release/manifest.hpp"

#include <expected>
#include <functional>
#include <string>

namespace orvane {

using UnpackStep = std::function<std::expected<void, std::string>()>;

// What differs between the two fronts: how progress shows, and where the unpacking runs (the
// window announces "extract" and runs it on the pool for blocking work; the console inline).
struct UpdateFront {
    ProgressCallback report;
    std::function<std::expected<void, std::string>(const UnpackStep& unpack)> run_unpack;
};

// The first failure's text; nothing after it runs.
std::expected<void, std::string> update_game(const HttpClient& client, const Manifest& release,
                                             const Artifact& artifact, const UpdateFront& front);

}  // namespace orvane
