/*
 * Finds the release feed URL, derives the site root from it, and fetches and parses the latest
 * manifest, turning each kind of failure into a sentence for the user.
 */
#include "release/feed.hpp"

#include "platform/env.hpp"

#include <fmt/format.h>

namespace orvane {

std::string release_feed_url() {
    if (auto v = platform::env_var("ORV_RELEASE_FEED")) return *v;
    return std::string(DEFAULT_RELEASE_FEED);
}

std::string site_url() {
    std::string feed = release_feed_url();
    auto p = feed.find("/api/");
    if (p == std::string::npos) return feed;
    return feed.substr(0, p);
}

std::expected<Manifest, std::string> fetch_latest_release(const HttpClient& client) {
    const std::string url = release_feed_url();
    auto success = [](long s) { return s >= 200 && s <= 299; };
    auto response = client.get_all(url, {"Cache-Control: no-cache"}, success, FEED_MAX_BYTES);
    if (!response) {
        // Only a request that got no answer is a reach failure; every other client error, such as
        // a body over the size cap, is reported as a malformed manifest.
        if (response.error().kind == HttpFailure::NoResponse)
            return std::unexpected(fmt::format("Couldn't reach the release server ({})", response.error().text));
        return std::unexpected("The release manifest is malformed (error decoding response body)");
    }
    // A 404 means the feed holds no release yet, not that the server failed, so it gets its own
    // message.
    if (response->status == 404) return std::unexpected("No release has been published yet");
    if (!success(response->status))
        return std::unexpected(fmt::format("The release server answered {} {}", response->status,
                                           http_reason_phrase(response->status)));
    auto manifest = parse_manifest(response->body);
    // The parser's own error text is dropped; the user sees the same sentence as for any
    // unreadable body.
    if (!manifest) return std::unexpected("The release manifest is malformed (error decoding response body)");
    return std::move(*manifest);
}

}  // namespace orvane
