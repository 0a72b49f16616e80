/*
 * Tests how page requests are answered. Content types come from file extensions, and the content
 * security policy is extended with script hashes and attached only to HTML. Custom-scheme URLs are
 * parsed into a host and a decoded path. The policy page_response returns for a page must equal
 * policy_with_script_hashes applied to that page's csp_hashes.
 */
#include "shell/app_context.hpp"
#include "shell/page_response.hpp"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Extension matching ignores case (A.PNG) and looks only at the last path segment, so a dot in a
// directory name leaves the file untyped.
TEST(PageResponse, ContentTypesFitTheFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},  {"/style.css", "text/css; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"}, {"/logo.svg", "image/svg+xml"},
        {"/bg.jpg", "image/jpeg"},                     {"/fonts/silkscreen.woff2", "font/woff2"},
        {"/fonts/OFL.txt", "text/plain; charset=utf-8"}, {"/A.PNG", "image/png"},
        {"/noextension", "application/octet-stream"},  {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(page_content_type(path), type) << path;
}

// An existing script-src gets each new hash once, in first-seen order, and ';' without a space
// becomes '; '.
TEST(PageResponse, ScriptHashesJoinTheScriptSources) {
    const std::string_view policy = CONTENT_SECURITY_POLICY;
    EXPECT_EQ(policy.size(), 91u);
    const std::string_view one[] = {"'sha256-AAA='"};
    // Without a script-src, a new one is appended that starts from the default-src sources, hence
    // 'self' here but not for the img-src-only policy below; no hashes returns the policy
    // unchanged.
    EXPECT_EQ(policy_with_script_hashes(policy, one),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
              "script-src 'self' 'sha256-AAA='");
    const std::string_view two[] = {"'sha256-AAA='", "'sha256-BBB='", "'sha256-AAA='"};
    EXPECT_EQ(policy_with_script_hashes("script-src 'self';img-src data:", two),
              "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; img-src data:");
    EXPECT_EQ(policy_with_script_hashes("img-src data:", one), "img-src data:; script-src 'sha256-AAA='");
    EXPECT_EQ(policy_with_script_hashes(policy, {}), policy);
}

// Only HTML gets a csp; unknown paths, and any host other than localhost, give 404.
TEST(PageResponse, HtmlCarriesThePolicyAndOtherFilesDoNot) {
    const PageAssets assets = embedded_page_assets();
    const std::string policy(CONTENT_SECURITY_POLICY);
    const PageResponse html = page_response(assets, policy, "localhost", "/index.html");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.content_type, "text/html; charset=utf-8");
    ASSERT_TRUE(html.csp);
    EXPECT_EQ(*html.csp, policy_with_script_hashes(policy, assets.csp_hashes("/index.html")));
    EXPECT_NE(html.body.find("<script src=\"app.js\">"), std::string::npos);

    for (const char* path : {"/style.css", "/app.js", "/bg.jpg", "/fonts/OFL.txt"}) {
        const PageResponse r = page_response(assets, policy, "localhost", path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_FALSE(r.csp) << path;
    }
    EXPECT_EQ(page_response(assets, policy, "localhost", "/missing.html").status, 404);
    EXPECT_EQ(page_response(assets, policy, "elsewhere", "/index.html").status, 404);
}

// Scheme and host match case-insensitively and the host is lowercased into the out parameter even
// when it is not localhost. Query and fragment are dropped, and valid %xx escapes are decoded
// while malformed ones stay as written. An empty path becomes '/', and another scheme or a missing
// // gives no path.
TEST(PageResponse, UrlsOfTheSchemeGiveTheirPath) {
    std::string host;
    EXPECT_EQ(page_url_path("orvane://localhost/index.html?x=1#top", host), "/index.html");
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(page_url_path("orvane://localhost", host), "/");
    EXPECT_EQ(page_url_path("ORVANE://LocalHost/fonts/a%20b.txt", host), "/fonts/a b.txt");
    EXPECT_EQ(host, "localhost");
    EXPECT_EQ(page_url_path("orvane://localhost/%zz%4", host), "/%zz%4");
    EXPECT_EQ(page_url_path("orvane://other.host/x", host), "/x");
    EXPECT_EQ(host, "other.host");
    EXPECT_FALSE(page_url_path("https://localhost/index.html", host));
    EXPECT_FALSE(page_url_path("orvane:/index.html", host));
}

}  // namespace
}  // namespace orvane
