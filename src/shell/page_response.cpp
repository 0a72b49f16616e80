/*
 * Serves requests for the shell's own URL scheme. page_url_path splits a request URL into a
 * lowercased host and a percent-decoded path without query or fragment. page_response looks up
 * that path in the embedded assets only when the host is PAGE_HOST, decompresses the stored bytes
 * and picks a content type from the extension. For HTML it also builds a Content-Security-Policy
 * that carries the asset's script hashes.
 */
#include "shell/page_response.hpp"

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

// Lowers byte by byte through the unsigned char cast, so non-ASCII bytes are passed to tolower as
// values from 0 to 255.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Strips only spaces and tabs at both ends, which is all the policy splitting below needs.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Returns -1 for any non-hex character, and page_url_path then keeps the '%' as it is.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The extension is everything after the last dot of the whole path, compared without case.
// "a.b/file" gives "b/file" and so falls to application/octet-stream, as does a path with no dot.
std::string_view page_content_type(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string_view::npos ? std::string() : lower(path.substr(dot + 1));
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "ttf") return "font/ttf";
    if (ext == "txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Splits on ';', drops empty directives, appends the hashes to script-src and joins with "; ". For
// example, "default-src 'self'; img-src *" with one hash h gives "default-src 'self'; img-src *;
// script-src 'self' h".
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
    std::vector<std::string> directives;
    // The bound is <= size so the text after the last ';' is still read; a trailing ';' yields an
    // empty piece that is dropped.
    for (std::size_t start = 0; start <= policy.size();) {
        auto end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        const auto d = trim(policy.substr(start, end - start));
        if (!d.empty()) directives.emplace_back(d);
        start = end + 1;
    }
    // A directive's name is its text up to the first space, lowercased, so "Script-Src" matches.
    const auto name_of = [](std::string_view d) { return lower(d.substr(0, d.find(' '))); };
    auto script = std::find_if(directives.begin(), directives.end(), [&](auto& d) { return name_of(d) == "script-src"; });
    if (!hashes.empty() && script == directives.end()) {
        auto def = std::find_if(directives.begin(), directives.end(), [&](auto& d) { return name_of(d) == "default-src"; });
        std::string made = "script-src";
        if (def != directives.end()) {
            const auto space = def->find(' ');
            if (space != std::string::npos) made += def->substr(space);
        }
        directives.push_back(made);
        script = directives.end() - 1;
    }
    // A hash already present anywhere in the directive's text is not appended again.
    for (auto h : hashes)
        if (script->find(h) == std::string::npos) *script += " " + std::string(h);
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

PageResponse page_response(const PageAssets& assets, std::string_view policy, std::string_view host,
                           std::string_view path) {
    PageResponse r;
    // The host is compared exactly; page_url_path has already lowercased it, and any other host
    // gets the 404 below.
    auto stream = host == PAGE_HOST ? assets.get(path) : std::nullopt;
    if (!stream) {
        r.status = 404;
        r.content_type = "text/plain; charset=utf-8";
        r.body = "Not found";
        return r;
    }
    auto plain = decompress_page_file(*stream);
    if (!plain) {
        r.status = 500;
        r.content_type = "text/plain; charset=utf-8";
        // A decompression failure returns its error text as the 500 body.
        r.body = plain.error();
        return r;
    }
    r.body = std::move(*plain);
    r.content_type = page_content_type(path);
    if (r.content_type.starts_with("text/html")) {
        const auto hashes = assets.csp_hashes(path);
        r.csp = policy_with_script_hashes(policy, hashes);
    }
    return r;
}

std::optional<std::string> page_url_path(std::string_view url, std::string& host) {
    const std::string prefix = std::string(PAGE_SCHEME) + "://";
    if (url.size() < prefix.size() || lower(url.substr(0, prefix.size())) != prefix) return std::nullopt;
    std::string_view rest = url.substr(prefix.size());
    const auto slash = rest.find_first_of("/?#");
    host = lower(rest.substr(0, slash));
    std::string_view raw = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    raw = raw.substr(0, raw.find_first_of("?#"));
    if (raw.empty()) raw = "/";
    std::string path;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A '%' needs two more characters; if either is not hex, it is copied literally and
        // decoding goes on at the next character.
        if (raw[i] == '%' && i + 2 < raw.size()) {
            const int hi = hex_value(raw[i + 1]), lo = hex_value(raw[i + 2]);
            if (hi >= 0 && lo >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        path += raw[i];
    }
    return path;
}

}  // namespace orvane
