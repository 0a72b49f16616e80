// Build-time generator: turns the page folder (plus extra files such as the font) into C++
// with brotli streams, perfect-hash lookups and the policy's script hash sources, and
// embeds the window icons as they are.
//
//   embed_assets --out FILE [--page-dir DIR] [--file KEY=PATH]... [--optional-file KEY=PATH]...
//                [--icon PATH]...
#include "shell/page_hash.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::PageDisplacement;

namespace {

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "embed_assets: %s\n", text.c_str());
    std::exit(1);
}

std::optional<std::string> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(s).str();
}

std::string brotli(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        fail("brotli compression failed");
    out.resize(size);
    return out;
}

// Browsers hash script text with every line end as one LF.
std::string with_lf_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string hash_source(std::string_view script) {
    const std::string text = with_lf_line_ends(script);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr)) fail("sha256 failed");
    unsigned char b64[128];
    const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "'";
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool ends_with_any(const std::string& key, std::initializer_list<std::string_view> exts) {
    const std::string k = lower(key);
    return std::any_of(exts.begin(), exts.end(), [&](std::string_view e) { return k.ends_with(e); });
}

// The text of every inline script (a script element without a src attribute).
std::vector<std::string> inline_scripts(const std::string& html) {
    std::vector<std::string> out;
    const std::string low = lower(html);
    std::size_t pos = 0;
    while ((pos = low.find("<script", pos)) != std::string::npos) {
        const std::size_t after_name = pos + 7;
        if (after_name < low.size() && !std::isspace(static_cast<unsigned char>(low[after_name])) &&
            low[after_name] != '>') {
            pos = after_name;
            continue;
        }
        const std::size_t tag_end = low.find('>', after_name);
        if (tag_end == std::string::npos) break;
        const std::string attrs = low.substr(after_name, tag_end - after_name);
        bool has_src = false;
        for (std::size_t a = attrs.find("src"); a != std::string::npos; a = attrs.find("src", a + 1)) {
            const bool starts = a == 0 || std::isspace(static_cast<unsigned char>(attrs[a - 1]));
            std::size_t e = a + 3;
            while (e < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[e]))) ++e;
            if (starts && (e >= attrs.size() || attrs[e] == '=' || attrs[e] == '/')) has_src = true;
        }
        const std::size_t close = low.find("</script", tag_end + 1);
        if (close == std::string::npos) break;
        if (!has_src) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        pos = close + 8;
    }
    return out;
}

struct Phf {
    std::uint64_t key = 0;
    std::vector<PageDisplacement> displacements;
    std::vector<std::size_t> order;  // entry slot -> index into the keys
};

// Chooses a key and displacements so that every path selects its own slot.
Phf build_phf(const std::vector<std::string>& keys) {
    Phf phf;
    const std::size_t n = keys.size();
    if (n == 0) return phf;
    const std::size_t buckets_len = (n + 4) / 5;
    std::uint64_t seed = 0x6f7276616e65ULL;  // fixed, so that builds are reproducible
    for (int attempt = 0; attempt < 10000; ++attempt) {
        seed = orvane::page_hash_mix(seed + 0x9e3779b97f4a7c15ULL);
        std::vector<orvane::PageHashes> hashes;
        for (const auto& k : keys) hashes.push_back(orvane::page_hashes(seed, k));
        std::vector<std::vector<std::size_t>> buckets(buckets_len);
        for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % buckets_len].push_back(i);
        std::vector<std::size_t> bucket_order(buckets_len);
        for (std::size_t b = 0; b < buckets_len; ++b) bucket_order[b] = b;
        std::stable_sort(bucket_order.begin(), bucket_order.end(),
                         [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
        std::vector<std::optional<std::size_t>> slots(n);
        std::vector<PageDisplacement> disps(buckets_len, PageDisplacement{0, 0});
        bool ok = true;
        for (std::size_t b : bucket_order) {
            bool placed = false;
            for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<std::uint32_t> taken;
                    bool fits = true;
                    for (std::size_t i : buckets[b]) {
                        const std::uint32_t s =
                            orvane::page_slot(hashes[i], {d1, d2}, static_cast<std::uint32_t>(n));
                        if (slots[s] || std::find(taken.begin(), taken.end(), s) != taken.end()) {
                            fits = false;
                            break;
                        }
                        taken.push_back(s);
                    }
                    if (!fits) continue;
                    for (std::size_t j = 0; j < taken.size(); ++j) slots[taken[j]] = buckets[b][j];
                    disps[b] = {d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        phf.key = seed;
        phf.displacements = disps;
        for (auto& s : slots) phf.order.push_back(*s);
        return phf;
    }
    fail("no perfect hash found");
}

std::string cpp_string(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
    out << "alignas(16) constexpr unsigned char " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) out << "\n    ";
        out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
    }
    // An empty array is not allowed; the span below still gets the true size.
    if (bytes.empty()) out << "0";
    out << "\n};\n";
}

void write_displacements(std::ostream& out, const std::string& name, const Phf& phf) {
    out << "constexpr PageDisplacement " << name << "[] = {";
    for (const auto& d : phf.displacements) out << "{" << d.d1 << "u, " << d.d2 << "u}, ";
    if (phf.displacements.empty()) out << "{0u, 0u}";
    out << "};\n";
}

std::string span_of(const std::string& name, std::size_t count) {
    if (count == 0) return "{}";
    return "{" + name + ", " + std::to_string(count) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<fs::path> out_path;
    std::optional<fs::path> page_dir;
    std::map<std::string, std::string> files;  // key -> bytes, sorted for a stable output
    std::vector<std::pair<std::string, std::string>> icons;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--out") {
            out_path = value();
        } else if (arg == "--listing") {
            value();  // only there to tell the build system that the folder's listing changed
        } else if (arg == "--page-dir") {
            page_dir = value();
        } else if (arg == "--file" || arg == "--optional-file") {
            const std::string spec = value();
            const auto eq = spec.find('=');
            if (eq == std::string::npos || !spec.starts_with('/')) fail("expected /KEY=PATH, got " + spec);
            auto bytes = read_bytes(spec.substr(eq + 1));
            if (!bytes) {
                if (arg == "--file") fail("cannot read " + spec.substr(eq + 1));
                std::fprintf(stderr, "embed_assets: note: %s is missing; %s is left out\n",
                             spec.substr(eq + 1).c_str(), spec.substr(0, eq).c_str());
                continue;
            }
            files[spec.substr(0, eq)] = std::move(*bytes);
        } else if (arg == "--icon") {
            const fs::path p = value();
            if (auto bytes = read_bytes(p)) icons.emplace_back(p.filename().string(), std::move(*bytes));
            else std::fprintf(stderr, "embed_assets: note: icon %s is missing\n", p.c_str());
        } else {
            fail("unknown argument " + arg);
        }
    }
    if (!out_path) fail("--out is required");

    if (page_dir && fs::is_directory(*page_dir)) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(*page_dir, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            const std::string rel = fs::relative(it->path(), *page_dir).generic_string();
            if (rel.starts_with('.') || rel.find("/.") != std::string::npos) continue;  // editor and VCS files
            auto bytes = read_bytes(it->path());
            if (!bytes) fail("cannot read " + it->path().string());
            files.emplace("/" + rel, std::move(*bytes));
        }
        if (ec) fail("cannot list " + page_dir->string() + ": " + ec.message());
    }

    std::vector<std::string> keys;
    std::vector<std::string> shared_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;
    for (const auto& [key, bytes] : files) {
        keys.push_back(key);
        if (ends_with_any(key, {".js", ".mjs"})) shared_hashes.push_back(hash_source(bytes));
        if (ends_with_any(key, {".html", ".htm"})) {
            auto& list = page_hashes[key];
            for (const auto& script : inline_scripts(bytes)) list.push_back(hash_source(script));
        }
    }
    const Phf files_phf = build_phf(keys);
    std::vector<std::string> html_keys;
    for (const auto& [k, v] : page_hashes) html_keys.push_back(k);
    const Phf html_phf = build_phf(html_keys);

    std::ostringstream out;
    out << "// Generated by tools/embed_assets; do not edit.\n"
           "#include \"shell/page_assets.hpp\"\n\n"
           "namespace orvane {\nnamespace {\n\n";
    for (std::size_t i = 0; i < keys.size(); ++i) write_bytes(out, "file_" + std::to_string(i), brotli(files[keys[i]]));
    out << "\nconstexpr PageFile files[] = {\n";
    for (std::size_t slot : files_phf.order)
        out << "    {" << cpp_string(keys[slot]) << ", {file_" << slot << ", sizeof file_" << slot << "}},\n";
    if (keys.empty()) out << "    {\"\", {}},\n";
    out << "};\n";
    write_displacements(out, "file_displacements", files_phf);

    out << "\nconstexpr std::string_view shared_hashes[] = {";
    for (const auto& h : shared_hashes) out << cpp_string(h) << ", ";
    if (shared_hashes.empty()) out << "\"\"";
    out << "};\n";
    for (std::size_t i = 0; i < html_keys.size(); ++i) {
        const auto& list = page_hashes[html_keys[i]];
        out << "constexpr std::string_view page_hashes_" << i << "[] = {";
        for (const auto& h : list) out << cpp_string(h) << ", ";
        if (list.empty()) out << "\"\"";
        out << "};\n";
    }
    out << "constexpr PageScriptHashes pages[] = {\n";
    for (std::size_t slot : html_phf.order)
        out << "    {" << cpp_string(html_keys[slot]) << ", "
            << span_of("page_hashes_" + std::to_string(slot), page_hashes[html_keys[slot]].size()) << "},\n";
    if (html_keys.empty()) out << "    {\"\", {}},\n";
    out << "};\n";
    write_displacements(out, "page_displacements", html_phf);

    for (std::size_t i = 0; i < icons.size(); ++i) write_bytes(out, "icon_" + std::to_string(i), icons[i].second);
    out << "constexpr EmbeddedIcon icons[] = {\n";
    for (std::size_t i = 0; i < icons.size(); ++i)
        out << "    {" << cpp_string(icons[i].first) << ", {icon_" << i << ", sizeof icon_" << i << "}},\n";
    if (icons.empty()) out << "    {\"\", {}},\n";
    out << "};\n\n}  // namespace\n\n";

    out << "PageAssets embedded_page_assets() {\n"
        << "    return PageAssets{\n"
        << "        {" << files_phf.key << "ULL, " << span_of("file_displacements", files_phf.displacements.size())
        << ", " << span_of("files", keys.size()) << "},\n"
        << "        " << span_of("shared_hashes", shared_hashes.size()) << ",\n"
        << "        {" << html_phf.key << "ULL, " << span_of("page_displacements", html_phf.displacements.size())
        << ", " << span_of("pages", html_keys.size()) << "},\n"
        << "    };\n}\n\n"
        << "std::span<const EmbeddedIcon> embedded_window_icons() { return " << span_of("icons", icons.size())
        << "; }\n\n}  // namespace orvane\n";

    const std::string text = std::move(out).str();
    if (out_path->has_parent_path()) fs::create_directories(out_path->parent_path());
    const fs::path tmp = out_path->string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f) fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, *out_path);
    return 0;
}
