#pragma once
// The Steam entry of the status answer.

namespace orvane {

struct SteamStatus {
    bool available = false;  // Steam's folder, the launcher's own file and an account were found
    bool added = false;      // the shortcut is in every account, or Steam started this launcher
};

// Looks at the machine afresh on every call; never fails.
SteamStatus steam_status();

}  // namespace orvane
