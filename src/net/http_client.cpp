#include "net/http_client.hpp"

#include "platform/env.hpp"

#include <array>
#include <chrono>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
#include <optional>
#include <strings.h>

namespace orvane {

struct HttpClient::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~Shared() {
        if (share) curl_share_cleanup(share);
    }
};

namespace {

struct CurlGlobal {
    CURLcode rc;
    CurlGlobal() : rc(curl_global_init(CURL_GLOBAL_DEFAULT)) {}
    ~CurlGlobal() { curl_global_cleanup(); }
};

bool curl_ready() {
    static CurlGlobal global;
    return global.rc == CURLE_OK;
}

void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).lock();
}
void unlock_cb(CURL*, curl_lock_data data, void* user) {
    static_cast<std::array<std::mutex, CURL_LOCK_DATA_LAST>*>(user)->at(data).unlock();
}

struct EasyDeleter {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};

// The redirects taken; every other status, with a Location or not, is the answer.
bool is_followed_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr int MAX_REDIRECTS = 10;

// The stall limit, shortened by tests through ORVANE_TEST_STALL_MS (a positive number of
// milliseconds); read at each request, as tests change it between requests.
std::chrono::milliseconds stall_limit() { return platform::env_milliseconds("ORVANE_TEST_STALL_MS", STALL_LIMIT); }

struct UrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* p) const noexcept { curl_free(p); }
};

// A Location's target, resolved against the URL that named it as curl would; none when it
// cannot be parsed.
std::optional<std::string> redirect_target(const std::string& base, const std::string& location) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, CurlFree> text(raw);
    return std::string(text.get());
}

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// One request, without following anything.
struct Transfer {
    CURL* easy;
    const HttpHandlers* handlers;
    std::chrono::milliseconds stall_limit;
    std::string url;
    std::string location{};  // the first Location with a value of the head being read
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_arrival = started;
    curl_off_t last_received = 0;
    bool stalled = false;    // nothing arrived for the limit
    bool head_late = false;  // the final head was not complete within the limit of the request
    std::optional<std::string> redirect{};  // where a followed redirect points, once its head ended
    bool bad_redirect = false;              // a followed status whose target cannot be parsed
    bool final_taken = false;               // the head was handed to on_head
    bool stop_after_head = false;
    bool stopped = false;  // a handler asked to stop, or failed
    long status = 0;
};

// Hands the head to the handlers as the final one; false when on_head declines the body.
bool take_final_head(Transfer& t) {
    t.final_taken = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.status);
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.handlers->on_content_length && length >= 0)
        t.handlers->on_content_length(static_cast<std::uint64_t>(length));
    if (t.handlers->on_head && !t.handlers->on_head(t.status)) {
        t.stop_after_head = true;
        return false;
    }
    return true;
}

// Each head is complete at its empty line; interim 1xx heads are passed over. A redirect that
// is followed ends the request there, unread: its body is never the answer.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    // Trailers keep no body moving: the silence after the last body byte runs on through them,
    // or lines trickling in one by one would hold the request open for good.
    if (t->final_taken) return len;
    t->last_arrival = std::chrono::steady_clock::now();
    const std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        t->location.clear();
        return len;
    }
    if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        // As curl does: the first one counts, and one without a value is none.
        if (t->location.empty()) t->location = trimmed(line.substr(9));
        return len;
    }
    if (line != "\r\n" && line != "\n") return len;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 && code >= 100) return len;
    if (is_followed_redirect(code) && !t->location.empty()) {
        t->redirect = redirect_target(t->url, t->location);
        if (!t->redirect) t->bad_redirect = true;
        return 0;  // aborts this request
    }
    try {
        if (!take_final_head(*t)) return 0;
    } catch (...) {
        t->stopped = true;
        return 0;
    }
    return len;
}

size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    t->last_arrival = std::chrono::steady_clock::now();
    // Nothing may unwind through curl: a handler that throws (out of memory, say) stops the request.
    try {
        if (!t->final_taken && !take_final_head(*t)) return CURL_WRITEFUNC_ERROR;
        if (t->handlers->on_body && !t->handlers->on_body(std::span<const char>(data, len))) {
            t->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t->stopped = true;
        return CURL_WRITEFUNC_ERROR;
    }
    // Time spent writing on this side is no silence of the server's.
    t->last_arrival = std::chrono::steady_clock::now();
    return len;
}

// Called at least about once a second, also while nothing arrives: the only way out of a
// connection that has gone silent. A slow body is never cut while bytes keep coming; the head
// has the limit in all, as interim heads or header lines that trickle in would hold it open
// for good.
int progress_cb(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != t->last_received) {
        t->last_received = received;
        t->last_arrival = now;
    }
    if (now - t->last_arrival >= t->stall_limit) {
        t->stalled = true;
        return 1;
    }
    if (!t->final_taken && now - t->started >= t->stall_limit) {
        t->head_late = true;
        return 1;
    }
    return 0;
}

}  // namespace

std::expected<HttpClient, std::string> HttpClient::build() {
    if (!curl_ready()) return std::unexpected("http client: libcurl could not start");
    HttpClient client;
    client.shared_ = std::make_shared<Shared>();
    auto& s = *client.shared_;
    s.share = curl_share_init();
    if (!s.share) return std::unexpected("http client: no share object");
    curl_share_setopt(s.share, CURLSHOPT_LOCKFUNC, lock_cb);
    curl_share_setopt(s.share, CURLSHOPT_UNLOCKFUNC, unlock_cb);
    curl_share_setopt(s.share, CURLSHOPT_USERDATA, &s.locks);
    curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(s.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return client;
}

std::expected<HttpClient, std::string> build_http_client() { return HttpClient::build(); }

std::expected<long, HttpError> HttpClient::get(const std::string& url, const std::vector<std::string>& headers,
                                               const HttpHandlers& handlers) const {
    std::unique_ptr<curl_slist, SlistDeleter> list;
    curl_slist* raw = curl_slist_append(nullptr, "Accept: */*");
    for (const auto& h : headers) raw = curl_slist_append(raw, h.c_str());
    list.reset(raw);
    const auto limit = stall_limit();

    std::string target = url;
    for (int redirects = 0;; ++redirects) {
        std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
        if (!easy) return std::unexpected(HttpError{HttpFailure::NoResponse, "could not create a request"});
        CURL* c = easy.get();
        Transfer t{.easy = c, .handlers = &handlers, .stall_limit = limit, .url = target};
        char errbuf[CURL_ERROR_SIZE] = {0};

        curl_easy_setopt(c, CURLOPT_URL, target.c_str());
        curl_easy_setopt(c, CURLOPT_SHARE, shared_->share);
        curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
        // Redirects are followed here, one request each, so that only the statuses that redirect do.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        // A manifest's URL, or a redirect, must never make the launcher read local resources.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
        // No time limit on a request, only on silence and on the head: the progress callback
        // runs from the start, so connecting counts for both. Each redirect is a request of its
        // own, with the whole limit for its head.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

        const CURLcode rc = curl_easy_perform(c);
        if (t.bad_redirect)
            return std::unexpected(
                HttpError{HttpFailure::NoResponse,
                          fmt::format("error following redirect for url ({}): The redirect target URL could not be parsed",
                                      target)});
        if (t.redirect) {
            if (redirects == MAX_REDIRECTS)
                return std::unexpected(HttpError{
                    HttpFailure::NoResponse,
                    fmt::format("error following redirect for url ({}): Maximum ({}) redirects followed", target,
                                MAX_REDIRECTS)});
            target = std::move(*t.redirect);
            continue;
        }
        // A finished transfer without a body byte: its head is the final one.
        try {
            if (!t.final_taken && rc == CURLE_OK) (void)take_final_head(t);
        } catch (...) {
            t.stopped = true;
        }
        if (t.stop_after_head) return t.status;
        if (t.stopped) return std::unexpected(HttpError{HttpFailure::Stopped, "stopped"});
        if (rc != CURLE_OK) {
            std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
            if (t.stalled) detail = fmt::format("Nothing arrived for {} milliseconds", limit.count());
            if (t.head_late)
                detail = fmt::format("The response head was not complete within {} milliseconds", limit.count());
            if (!t.final_taken)
                return std::unexpected(HttpError{HttpFailure::NoResponse,
                                                 fmt::format("error sending request for url ({}): {}", target, detail)});
            return std::unexpected(HttpError{HttpFailure::Body, fmt::format("error reading response body: {}", detail)});
        }
        return t.status;
    }
}

std::expected<HttpClient::Response, HttpError> HttpClient::get_all(const std::string& url,
                                                                   const std::vector<std::string>& headers,
                                                                   std::function<bool(long)> read_body_for,
                                                                   std::size_t max_body) const {
    Response r;
    HttpHandlers h;
    h.on_head = [&](long status) { return read_body_for ? read_body_for(status) : true; };
    h.on_body = [&](std::span<const char> chunk) {
        if (chunk.size() > max_body - r.body.size()) return false;
        r.body.append(chunk.data(), chunk.size());
        return true;
    };
    auto status = get(url, headers, h);
    if (!status) return std::unexpected(status.error());
    r.status = *status;
    return r;
}

std::string_view http_reason_phrase(long status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
    }
}

}  // namespace orvane
