#pragma once

namespace orvane {

// Deletes every file directly inside the downloads folder; folders stay. Never fails.
void clear_downloads();

}  // namespace orvane
