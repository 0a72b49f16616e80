// The generated page table, built from the fixture page by the same tool as the real one.
#include "shell/page_assets.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace orvane {
namespace {

namespace fs = std::filesystem;
const fs::path FIXTURES = ORVANE_FIXTURES_DIR;

// Removes every CR so the CR LF fixture can be hashed the way the table hashes app.js, with LF
// line ends.
std::string without_cr(std::string s) {
    std::erase(s, '\r');
    return s;
}

// Each stored stream is compressed, and decompressing it must give the fixture's exact bytes.
TEST(PageTable, EveryFileComesBackByteForByte) {
    const PageAssets assets = embedded_page_assets();
    const std::pair<const char*, fs::path> files[] = {
        {"/index.html", FIXTURES / "page/index.html"},   {"/other.html", FIXTURES / "page/other.html"},
        {"/style.css", FIXTURES / "page/style.css"},     {"/app.js", FIXTURES / "page/app.js"},
        {"/logo.svg", FIXTURES / "page/logo.svg"},       {"/icon.svg", FIXTURES / "page/icon.svg"},
        {"/bg.jpg", FIXTURES / "page/bg.jpg"},           {"/fonts/silkscreen.woff2", FIXTURES / "font/silkscreen.woff2"},
        {"/fonts/OFL.txt", FIXTURES / "font/OFL.txt"},
    };
    // Nine entries, placed with two displacement values; adding a page file changes both counts.
    EXPECT_EQ(assets.file_map.entries.size(), std::size(files));
    EXPECT_EQ(assets.file_map.displacements.size(), 2u);
    for (const auto& [key, path] : files) {
        auto stream = assets.get(key);
        ASSERT_TRUE(stream) << key;
        auto plain = decompress_page_file(*stream);
        ASSERT_TRUE(plain) << key << ": " << plain.error();
        EXPECT_EQ(*plain, test::read_file(path)) << key;
    }
}

// Lookup is exact: case, extra slashes, dot segments, surrounding spaces and directory prefixes
// are not normalised.
TEST(PageTable, LookupsMatchPathKeysByteForByte) {
    const PageAssets assets = embedded_page_assets();
    for (const char* miss : {"index.html", "/", "", "/INDEX.HTML", "/Index.html", "/index.html ", " /index.html",
                             "/index.htm", "/index.html/", "//index.html", "/./index.html", "/fonts/ofl.txt",
                             "/ui/index.html"})
        EXPECT_FALSE(assets.get(miss)) << miss;
    // The explicit length 13 keeps the NUL and x inside the view, so a real path followed by NUL
    // must still miss.
    EXPECT_FALSE(assets.get(std::string_view("/index.html\0x", 13)));
    // A path with the same candidate slot as a real entry but another text finds nothing.
    const auto& map = assets.file_map;
    // Computes each probe's slot as the table does: hashes under the table key, a displacement
    // picked by h.g modulo the displacement count, then page_slot over the entry count. The lookup
    // must still miss because the stored path text is compared too.
    for (int i = 0; i < 200; ++i) {
        const std::string probe = "/probe-" + std::to_string(i);
        const PageHashes h = page_hashes(map.key, probe);
        const auto slot = page_slot(h, map.displacements[h.g % map.displacements.size()],
                                    static_cast<std::uint32_t>(map.entries.size()));
        ASSERT_NE(map.entries[slot].path, probe);
        EXPECT_FALSE(assets.get(probe));
    }
    EXPECT_TRUE(assets.get("/fonts/OFL.txt")) << "served although no page refers to it";
}

// app.js is hashed after CR removal, so its hash differs from that of the raw file.
TEST(PageTable, ScriptHashesCoverAppJsWithLfLineEndsAndInlineScripts) {
    const PageAssets assets = embedded_page_assets();
    const std::string app_js = test::read_file(FIXTURES / "page/app.js");
    ASSERT_NE(app_js.find("\r\n"), std::string::npos) << "the fixture keeps CR LF line ends";
    const std::string app_hash = test::csp_hash_source(without_cr(app_js));
    // 53 characters: "'sha256-" is 8, a base64 SHA-256 is 44 and the closing quote is 1.
    EXPECT_EQ(app_hash.size(), 53u);
    ASSERT_EQ(assets.shared_script_hashes.size(), 1u);
    EXPECT_EQ(assets.shared_script_hashes[0], app_hash);
    EXPECT_NE(test::csp_hash_source(app_js), app_hash);

    EXPECT_EQ(assets.csp_hashes("/index.html"), std::vector<std::string_view>{app_hash});
    ASSERT_EQ(assets.page_script_hashes.entries.size(), 2u);
    EXPECT_EQ(assets.page_script_hashes.displacements.size(), 1u);
    const PageScriptHashes* index = assets.page_script_hashes.find("/index.html");
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->hashes.empty());

    // other.html gets the shared hash first, then its inline and module script hashes in that
    // order, while index.html has no page hashes of its own.
    const std::vector<std::string_view> other = assets.csp_hashes("/other.html");
    const std::string inline_hash = test::csp_hash_source("\n  window.inlineRan = true;\n");
    const std::string module_hash = test::csp_hash_source("window.moduleRan = true;");
    EXPECT_EQ(other, (std::vector<std::string_view>{app_hash, inline_hash, module_hash}));
    // Non-HTML paths still report the shared hash.
    EXPECT_EQ(assets.csp_hashes("/style.css"), std::vector<std::string_view>{app_hash});
}

// A stream cut in half, one with an extra byte appended and an empty span must all fail, so a
// stream must end exactly where its data ends.
TEST(PageTable, DamagedStreamsAreRefused) {
    const PageAssets assets = embedded_page_assets();
    const auto stream = *assets.get("/app.js");
    EXPECT_FALSE(decompress_page_file(stream.first(stream.size() / 2)));
    std::vector<unsigned char> longer(stream.begin(), stream.end());
    longer.push_back(0x42);
    EXPECT_FALSE(decompress_page_file(longer));
    EXPECT_FALSE(decompress_page_file(std::span<const unsigned char>()));
}

}  // namespace
}  // namespace orvane
