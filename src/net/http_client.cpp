#include "net/http_client.hpp"

#include <array>
#include <curl/curl.h>
#include <fmt/format.h>
#include <mutex>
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

struct Transfer {
    CURL* easy;
    const HttpHandlers* handlers;
    // The latest complete head. For one that names a Location, whether curl follows it is
    // known only once a body byte arrives (curl drops the bodies of the redirects it
    // follows) or the transfer ends.
    bool head_complete = false;
    bool head_names_location = false;
    long head_status = 0;
    curl_off_t head_length = -1;
    bool location_in_block = false;
    bool final_taken = false;  // the head was handed to on_head
    bool stop_after_head = false;
    bool stopped = false;  // a handler asked to stop, or failed
    long status = 0;
};

bool is_blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Hands the latest head to the handlers as the final one; false when on_head declines the body.
bool take_final_head(Transfer& t) {
    t.final_taken = true;
    if (!t.head_complete) {
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.head_status);
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t.head_length);
    }
    t.status = t.head_status;
    if (t.handlers->on_content_length && t.head_length >= 0)
        t.handlers->on_content_length(static_cast<std::uint64_t>(t.head_length));
    if (t.handlers->on_head && !t.handlers->on_head(t.status)) {
        t.stop_after_head = true;
        return false;
    }
    return true;
}

// Notes each head as it completes; interim 1xx heads are passed over. A head that curl
// cannot follow is final at its empty line; one that names a Location waits.
size_t header_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
    if (t->final_taken) return len;  // trailers
    std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        t->head_complete = false;
        t->location_in_block = false;
        return len;
    }
    if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        // curl ignores a Location without a value.
        if (!is_blank(line.substr(9))) t->location_in_block = true;
        return len;
    }
    if (line != "\r\n" && line != "\n") return len;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200 && code >= 100) return len;
    t->head_complete = true;
    t->head_status = code;
    t->head_names_location = code >= 300 && code <= 399 && t->location_in_block;
    t->head_length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t->head_length);
    if (t->head_names_location) return len;
    try {
        if (!take_final_head(*t)) return 0;  // aborts the transfer
    } catch (...) {
        t->stopped = true;
        return 0;
    }
    return len;
}

// Bytes reach this callback only for the response curl does not follow: its head is the final
// one, also when it named a Location that curl would not take.
size_t write_cb(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * n;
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
    return len;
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
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpError{HttpFailure::NoResponse, "could not create a request"});
    CURL* c = easy.get();
    Transfer t{c, &handlers};
    char errbuf[CURL_ERROR_SIZE] = {0};

    std::unique_ptr<curl_slist, SlistDeleter> list;
    curl_slist* raw = curl_slist_append(nullptr, "Accept: */*");
    for (const auto& h : headers) raw = curl_slist_append(raw, h.c_str());
    list.reset(raw);

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(c, CURLOPT_USERAGENT, std::string(USER_AGENT).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // A manifest's URL must never make the launcher read local resources.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);

    const CURLcode rc = curl_easy_perform(c);
    // A finished transfer without a body byte: its last head is the final one. After a failure,
    // a head still waiting is a redirect curl set out to follow: nothing final arrived.
    try {
        if (!t.final_taken && rc == CURLE_OK) (void)take_final_head(t);
    } catch (...) {
        t.stopped = true;
    }
    if (t.stop_after_head) return t.status;
    if (t.stopped) return std::unexpected(HttpError{HttpFailure::Stopped, "stopped"});
    if (rc != CURLE_OK) {
        const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        if (!t.final_taken)
            return std::unexpected(
                HttpError{HttpFailure::NoResponse, fmt::format("error sending request for url ({}): {}", url, detail)});
        return std::unexpected(HttpError{HttpFailure::Body, fmt::format("error reading response body: {}", detail)});
    }
    return t.status;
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
