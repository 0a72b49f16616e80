#pragma once
// What the shell answers for one request of its own scheme.
#include "shell/page_assets.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The scheme and host of the page's origin.
inline constexpr std::string_view PAGE_SCHEME = "orvane";
inline constexpr std::string_view PAGE_HOST = "localhost";

struct PageResponse {
    int status = 200;
    std::string content_type;                  // with a charset for text
    std::optional<std::string> csp;            // only on HTML
    std::string body;
};

// The content type for a path key, by its extension.
std::string_view page_content_type(std::string_view path);

// The policy with the hash sources added to its script-src (made from default-src when absent).
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// The answer for a request of `host` and `path` (already percent-decoded, no query).
PageResponse page_response(const PageAssets& assets, std::string_view policy, std::string_view host,
                           std::string_view path);

// The path of a URL of the page's scheme, without query or fragment, percent-decoded.
std::optional<std::string> page_url_path(std::string_view url, std::string& host);

}  // namespace orvane
