/*
 * Decodes a release manifest from JSON into Manifest, LauncherRelease and Artifact values with
 * strict checks. Each record may arrive as an object keyed by field name or as an array in
 * declared field order; walk_record handles both forms, reports duplicate keys, bad lengths and
 * reader errors, and returns which fields were set so each caller can demand the ones it needs.
 * Error text names the record, as in "missing field `url` in struct Artifact". parse_manifest is
 * the entry point and also turns memory exhaustion into an error.
 */
#include "release/manifest.hpp"

#include "common/json_tree.hpp"

#include <array>
#include <new>

namespace orvane {
namespace {

using Error = std::unexpected<std::string>;

// Appended after " in " to every error, so a message names the record the fault was found in.
constexpr std::string_view describe_manifest = "struct Manifest";
constexpr std::string_view describe_launcher_release = "struct LauncherRelease";
constexpr std::string_view describe_artifact = "struct Artifact";

Error invalid(std::string_view what, std::string_view record) {
    return Error(std::string(what) + " in " + std::string(record));
}

// Any node that is not a string, null and numbers included, is rejected.
std::expected<std::string, std::string> read_text(const JsonNode& n, std::string_view record) {
    if (!n.is_string()) return invalid("expected a string", record);
    return n.text;
}

// Null gives an empty optional instead of an error; any other non-string is rejected.
std::expected<std::optional<std::string>, std::string> read_optional_text(const JsonNode& n,
                                                                          std::string_view record) {
    if (n.is_null()) return std::optional<std::string>{};
    if (!n.is_string()) return invalid("expected a string or null", record);
    return std::optional<std::string>(n.text);
}

// Used only for artifact sizes, so its error always names struct Artifact.
std::expected<std::uint64_t, std::string> read_size(const JsonNode& n) {
    // Only digits without sign, fraction or exponent arrive as Unsigned; larger values arrive as Float.
    if (n.kind != JsonNode::Kind::Unsigned) return invalid("expected an unsigned 64-bit integer", describe_artifact);
    return n.unsigned_value;
}

// Walks the fields of one record in object or array form. `fields` lists the JSON keys in
// declared order; `read` reads field i from a node. `min_items` is the shortest array form.
template <std::size_t N, typename Read>
std::expected<std::array<bool, N>, std::string> walk_record(const JsonNode& n, std::string_view record,
                                                            const std::array<std::string_view, N>& fields,
                                                            std::size_t min_items, Read&& read) {
    // seen[i] records whether field i was read; in array form exactly the first items.size()
    // entries are set.
    std::array<bool, N> seen{};
    if (n.is_object()) {
        // Keys not among the fields are ignored; since field names differ, each key matches at
        // most one index.
        for (const auto& [key, value] : n.members) {
            for (std::size_t i = 0; i < N; ++i) {
                if (key != fields[i]) continue;
                // A key repeated inside a record is an error, unlike a repeated key in an artifact
                // map.
                if (seen[i]) return invalid("duplicate field `" + key + "`", record);
                seen[i] = true;
                // The first reader error ends the walk and is passed up unchanged.
                if (auto r = read(i, value); !r) return Error(r.error());
            }
        }
        return seen;
    }
    if (n.is_array()) {
        // An array may drop trailing fields down to min_items but never carry extra items; e.g.
        // with two fields and min 1, ["1.2"] passes and ["1.2", {}, 3] fails.
        if (n.items.size() < min_items || n.items.size() > N) return invalid("invalid length", record);
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            seen[i] = true;
            if (auto r = read(i, n.items[i]); !r) return Error(r.error());
        }
        return seen;
    }
    // Strings, numbers, booleans and null are all refused as records here.
    return invalid("expected an object or array", record);
}

// All four fields are required: the array form needs four items, and the object form is checked
// after the walk.
std::expected<Artifact, std::string> parse_artifact(const JsonNode& n) {
    static constexpr std::array<std::string_view, 4> fields{"file", "url", "size", "sha256"};
    Artifact a;
    auto seen = walk_record(n, describe_artifact, fields, 4,
                            [&](std::size_t i, const JsonNode& v) -> std::expected<void, std::string> {
        std::expected<std::string, std::string> t;
        switch (i) {
        case 0: if (!(t = read_text(v, describe_artifact))) return Error(t.error()); a.file = *t; break;
        case 1: if (!(t = read_text(v, describe_artifact))) return Error(t.error()); a.url = *t; break;
        case 2: { auto s = read_size(v); if (!s) return Error(s.error()); a.size = *s; break; }
        case 3: if (!(t = read_text(v, describe_artifact))) return Error(t.error()); a.sha256 = *t; break;
        }
        return {};
    });
    if (!seen) return Error(seen.error());
    // The object form may leave out keys, so each field is checked; an accepted array has set them
    // all.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!(*seen)[i]) return invalid("missing field `" + std::string(fields[i]) + "`", describe_artifact);
    return a;
}

std::expected<ArtifactMap, std::string> parse_artifact_map(const JsonNode& n) {
    // Keys are the names find_platform_artifact looks up; every value must be a complete artifact.
    if (!n.is_object()) return Error("expected a map of artifacts");
    ArtifactMap map;
    for (const auto& [key, value] : n.members) {
        auto a = parse_artifact(value);
        // One bad artifact fails the whole map, and with it the whole manifest.
        if (!a) return Error(a.error());
        map.insert_or_assign(key, std::move(*a));  // a repeated key keeps the later entry
    }
    return map;
}

// Null gives no launcher release rather than an error.
std::expected<std::optional<LauncherRelease>, std::string> parse_launcher_release(const JsonNode& n) {
    if (n.is_null()) return std::optional<LauncherRelease>{};
    static constexpr std::array<std::string_view, 2> fields{"version", "files"};
    LauncherRelease r;
    // With min 1, an array may carry the version alone, leaving files as a default-constructed
    // map.
    auto seen = walk_record(n, describe_launcher_release, fields, 1,
                            [&](std::size_t i, const JsonNode& v) -> std::expected<void, std::string> {
        if (i == 0) {
            auto t = read_text(v, describe_launcher_release);
            if (!t) return Error(t.error());
            r.version = *t;
        } else {
            auto m = parse_artifact_map(v);
            if (!m) return Error(m.error());
            r.files = std::move(*m);
        }
        return {};
    });
    if (!seen) return Error(seen.error());
    // Only version is required; files may also be left out of the object form.
    if (!(*seen)[0]) return invalid("missing field `version`", describe_launcher_release);
    return std::optional<LauncherRelease>(std::move(r));
}

std::expected<Manifest, std::string> read_manifest(std::string_view body) {
    auto tree = parse_json_tree(body);
    if (!tree) return Error(tree.error());
    // The array form must hold all five fields, while the object form needs only version.
    static constexpr std::array<std::string_view, 5> fields{"version", "commit", "publishedAt", "game", "launcher"};
    Manifest m;
    auto seen = walk_record(*tree, describe_manifest, fields, 5,
                            [&](std::size_t i, const JsonNode& v) -> std::expected<void, std::string> {
        switch (i) {
        case 0: { auto t = read_text(v, describe_manifest); if (!t) return Error(t.error()); m.version = *t; break; }
        case 1: { auto t = read_optional_text(v, describe_manifest); if (!t) return Error(t.error()); m.commit = *t; break; }
        case 2: { auto t = read_optional_text(v, describe_manifest); if (!t) return Error(t.error()); m.published_at = *t; break; }
        case 3: { auto g = parse_artifact_map(v); if (!g) return Error(g.error()); m.game = std::move(*g); break; }
        case 4: { auto l = parse_launcher_release(v); if (!l) return Error(l.error()); m.launcher = std::move(*l); break; }
        }
        return {};
    });
    if (!seen) return Error(seen.error());
    // commit, publishedAt, game and launcher may be left out of an object and keep the values a
    // new Manifest has.
    if (!(*seen)[0]) return invalid("missing field `version`", describe_manifest);
    return m;
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view body) {
    // Memory running out on a hostile document is one more way of being unreadable.
    try {
        return read_manifest(body);
    } catch (const std::bad_alloc&) {
        return Error("out of memory");
    }
}

// Null when the game map has no entry for this build's PLATFORM; the pointer is valid only while
// the manifest lives and is not changed.
const Artifact* find_platform_artifact(const Manifest& manifest) {
    auto it = manifest.game.find(PLATFORM);
    return it == manifest.game.end() ? nullptr : &it->second;
}

}  // namespace orvane
