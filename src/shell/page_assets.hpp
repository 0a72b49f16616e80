#pragma once
// The page files compiled into the program: brotli streams behind a perfect-hash lookup,
// and the script hash sources that the page's policy needs.
#include "shell/page_hash.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct PageFile {
    std::string_view path;                     // "/index.html"
    std::span<const unsigned char> data;       // one brotli stream
};

struct PageScriptHashes {
    std::string_view path;                     // an HTML file's path key
    std::span<const std::string_view> hashes;  // its inline scripts' hash sources
};

// A static perfect-hash map: every key selects exactly one candidate entry.
template <typename Entry>
struct StaticPageMap {
    std::uint64_t key = 0;
    std::span<const PageDisplacement> displacements;
    std::span<const Entry> entries;

    const Entry* find(std::string_view path) const {
        if (entries.empty() || displacements.empty()) return nullptr;
        const PageHashes h = page_hashes(key, path);
        const PageDisplacement d = displacements[h.g % displacements.size()];
        const Entry& candidate = entries[page_slot(h, d, static_cast<std::uint32_t>(entries.size()))];
        return candidate.path == path ? &candidate : nullptr;
    }
};

// Refers to static data only; copying it copies no file.
struct PageAssets {
    StaticPageMap<PageFile> file_map;
    std::span<const std::string_view> shared_script_hashes;
    StaticPageMap<PageScriptHashes> page_script_hashes;

    // The brotli stream of a path key, compared byte for byte.
    std::optional<std::span<const unsigned char>> get(std::string_view path) const;
    // The hash sources for an HTML file: the shared ones, then the file's own.
    std::vector<std::string_view> csp_hashes(std::string_view html_path) const;
};

// The decompressed bytes of one stream.
std::expected<std::string, std::string> decompress_page_file(std::span<const unsigned char> stream);

// The pictures set as the window's icon, PNG files as they were at build time.
struct EmbeddedIcon {
    std::string_view name;
    std::span<const unsigned char> png;
};

// Generated from the page folder when the launcher is built.
PageAssets embedded_page_assets();
std::span<const EmbeddedIcon> embedded_window_icons();

}  // namespace orvane
