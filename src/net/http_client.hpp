#pragma once
// The launcher's one HTTP client: libcurl easy handles over a shared share object, so
// that copies are cheap and reuse one connection cache.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr std::string_view USER_AGENT = "orvane-launcher/0.1.0";

// A connection on which nothing at all arrives for this long, connecting included, is dead; so
// is a request whose final head is not complete this long after it started (each redirect is a
// request of its own). Requests have no time limit otherwise: a slow body that keeps moving is
// never cut.
inline constexpr std::chrono::milliseconds STALL_LIMIT = std::chrono::seconds(60);

enum class HttpFailure {
    NoResponse,  // no final head arrived: bad URL, resolve, connect, TLS, refused redirect,
                 // silence before the head, a head not complete in time
    Body,        // the head arrived, the body could not be read whole (silence included)
    Stopped,     // a handler asked to stop
};

struct HttpError {
    HttpFailure kind;
    std::string text;  // the client's own description
};

struct HttpHandlers {
    // Called once with the final status, after redirects: the head of the response whose body
    // follows, whatever its status. Returning false ends the request without reading the
    // body; the call then succeeds with that status.
    std::function<bool(long status)> on_head;
    // Called just before on_head when the final response announces its body length.
    std::function<void(std::uint64_t length)> on_content_length;
    // Called per chunk of the body, only after on_head accepted it. Returning false (or
    // throwing) ends the request with HttpFailure::Stopped.
    std::function<bool(std::span<const char> chunk)> on_body;
};

class HttpClient {
public:
    // build_http_client: a failure here means libcurl cannot start at all.
    static std::expected<HttpClient, std::string> build();

    // One GET with the default headers (Accept "*/*", the user agent) and `headers`
    // ("Name: value" lines). Redirects (301, 302, 303, 307, 308 with a Location) are followed,
    // http and https only, ten at most; no time limit but STALL_LIMIT of silence, and of each
    // request's head.
    std::expected<long, HttpError> get(const std::string& url, const std::vector<std::string>& headers,
                                       const HttpHandlers& handlers) const;

    // The whole body of a GET into memory; a body of more than `max_body` bytes ends the
    // request with HttpFailure::Stopped.
    struct Response {
        long status = 0;
        std::string body;
    };
    std::expected<Response, HttpError> get_all(const std::string& url, const std::vector<std::string>& headers,
                                               std::function<bool(long)> read_body_for = nullptr,
                                               std::size_t max_body = SIZE_MAX) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

std::expected<HttpClient, std::string> build_http_client();

// The registered reason phrase for a status code, or "<unknown status code>".
std::string_view http_reason_phrase(long status);

}  // namespace orvane
