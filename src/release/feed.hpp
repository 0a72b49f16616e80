#pragma once
#include "net/http_client.hpp"
#include "release/manifest.hpp"

#include <cstddef>
#include <expected>
#include <string>

namespace orvane {

inline constexpr std::string_view DEFAULT_RELEASE_FEED = "https://releases.orvane.game/api/releases/latest";

// A manifest is a few kilobytes; a longer body is refused as unreadable before its JSON tree
// can take a hundred times its size in memory.
inline constexpr std::size_t FEED_MAX_BYTES = 4 * 1024 * 1024;

// ORV_RELEASE_FEED when set (unchanged, even empty), else the built-in URL.
std::string release_feed_url();
// The feed URL cut before its first "/api/".
std::string site_url();

std::expected<Manifest, std::string> fetch_latest_release(const HttpClient& client);

}  // namespace orvane
