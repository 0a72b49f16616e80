/*
 * Reads and writes Steam's binary key-value tree. A map is a run of entries, each a type byte, a
 * NUL-ended key and a value, closed by an end byte. read_vdf_map recurses through
 * read_map_at_depth with a depth limit, moving one shared cursor forward through read_vdf_cstring
 * and read_vdf_bytes. write_vdf_map emits the same layout, taking each type byte from the
 * variant's index. vdf_get and vdf_set look keys up ASCII-case-insensitively at one level, and the
 * first match wins.
 */
#include "steam/vdf.hpp"

#include "common/text.hpp"

#include <cstring>
#include <fmt/format.h>

namespace orvane {
namespace {

// These type bytes come before each key; MAP_END closes a map instead of starting an entry.
constexpr char TYPE_MAP = 0x00;
constexpr char TYPE_STR = 0x01;
constexpr char TYPE_INT32 = 0x02;
constexpr char TYPE_FLOAT32 = 0x03;
constexpr char TYPE_UINT64 = 0x07;
constexpr char MAP_END = 0x08;

const char* const ENDS_EARLY = "shortcuts.vdf ends early";

// Builds the value from the highest byte down: for the bytes 01 02 00 00 as a uint32, i runs 3, 2,
// 1, 0 and gives 0x0201 = 513. The caller must pass at least sizeof(T) bytes.
template <typename T>
T from_little_endian(std::string_view bytes) {
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | static_cast<unsigned char>(bytes[i]));
    return value;
}

// The inverse of from_little_endian, lowest byte first: 513 as a uint32 is written as 01 02 00 00.
template <typename T>
void append_little_endian(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::expected<VdfMap, std::string> read_map_at_depth(VdfCursor& cursor, int depth) {
    // Depth counts the map being read, with the root at 1, so at most VDF_MAX_DEPTH nested levels
    // are accepted.
    if (depth > VDF_MAX_DEPTH) return std::unexpected(std::string("shortcuts.vdf nests maps too deeply"));
    VdfMap map;
    for (;;) {
        // Running out of bytes before MAP_END is an error: every map, the root included, must be
        // closed.
        if (cursor.pos >= cursor.data.size()) return std::unexpected(std::string(ENDS_EARLY));
        const char type = cursor.data[cursor.pos++];
        if (type == MAP_END) return map;
        // The key comes before the type is judged: a cut-off key reads as "ends early".
        auto key = read_vdf_cstring(cursor);
        if (!key) return std::unexpected(std::move(key.error()));
        VdfValue value;
        switch (type) {
        case TYPE_MAP: {
            auto nested = read_map_at_depth(cursor, depth + 1);
            if (!nested) return std::unexpected(std::move(nested.error()));
            value = std::move(*nested);
            break;
        }
        case TYPE_STR: {
            auto text = read_vdf_cstring(cursor);
            if (!text) return std::unexpected(std::move(text.error()));
            value = std::move(*text);
            break;
        }
        case TYPE_INT32: {
            auto bytes = read_vdf_bytes(cursor, 4);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            // The unsigned bits are taken as signed, so 0xFFFFFFFF reads as -1 and writes back as
            // the same four bytes.
            value = static_cast<std::int32_t>(from_little_endian<std::uint32_t>(*bytes));
            break;
        }
        case TYPE_FLOAT32: {
            auto bytes = read_vdf_bytes(cursor, 4);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            // The float's bytes are copied, never converted, so write_vdf_map returns them
            // unchanged.
            VdfFloat32 f;
            std::memcpy(f.bytes.data(), bytes->data(), 4);
            value = f;
            break;
        }
        case TYPE_UINT64: {
            auto bytes = read_vdf_bytes(cursor, 8);
            if (!bytes) return std::unexpected(std::move(bytes.error()));
            value = from_little_endian<std::uint64_t>(*bytes);
            break;
        }
        default:
            // Any other type byte stops the whole read; the byte is printed as a number, so 0x04
            // appears as 4.
            return std::unexpected(
                fmt::format("shortcuts.vdf has an unknown field type {}", static_cast<unsigned char>(type)));
        }
        // Entries are appended in file order and duplicates are kept, which lets a read followed
        // by a write reproduce the input.
        map.entries.push_back(VdfEntry{std::move(*key), std::move(value)});
    }
}

// This relies on VdfValue's alternative order (Map, Str, Int32, Float32, UInt64); index 4, the
// uint64, falls to default.
char type_byte(const VdfValue& value) {
    switch (value.index()) {
    case 0: return TYPE_MAP;
    case 1: return TYPE_STR;
    case 2: return TYPE_INT32;
    case 3: return TYPE_FLOAT32;
    default: return TYPE_UINT64;
    }
}

}  // namespace

// The root starts at depth 1; on success the cursor ends just past the root's end byte.
std::expected<VdfMap, std::string> read_vdf_map(VdfCursor& cursor) { return read_map_at_depth(cursor, 1); }

std::expected<std::string, std::string> read_vdf_cstring(VdfCursor& cursor) {
    // The string runs to the next NUL. If there is none, the read fails and cursor.pos stays where
    // it was.
    const std::size_t end = cursor.data.find('\0', cursor.pos);
    if (end == std::string_view::npos) return std::unexpected(std::string(ENDS_EARLY));
    std::string text(cursor.data.substr(cursor.pos, end - cursor.pos));
    cursor.pos = end + 1;
    return text;
}

std::expected<std::string_view, std::string> read_vdf_bytes(VdfCursor& cursor, std::size_t n) {
    // Written as size minus pos so that pos + n cannot overflow; this holds while pos ≤ size,
    // which every advance in this file keeps.
    if (cursor.data.size() - cursor.pos < n) return std::unexpected(std::string(ENDS_EARLY));
    // The returned view points into cursor.data, so it lives only as long as the caller's buffer.
    const std::string_view bytes = cursor.data.substr(cursor.pos, n);
    cursor.pos += n;
    return bytes;
}

void write_vdf_map(const VdfMap& map, std::string& out) {
    for (const VdfEntry& entry : map.entries) {
        out.push_back(type_byte(entry.value));
        out.append(entry.key);
        out.push_back('\0');
        // A map value carries no length: the nested write ends with its own MAP_END.
        if (const auto* nested = std::get_if<VdfMap>(&entry.value)) {
            write_vdf_map(*nested, out);
        } else if (const auto* text = std::get_if<std::string>(&entry.value)) {
            out.append(*text);
            out.push_back('\0');
        } else if (const auto* i = std::get_if<std::int32_t>(&entry.value)) {
            append_little_endian(out, static_cast<std::uint32_t>(*i));
        } else if (const auto* f = std::get_if<VdfFloat32>(&entry.value)) {
            out.append(reinterpret_cast<const char*>(f->bytes.data()), f->bytes.size());
        } else {
            append_little_endian(out, std::get<std::uint64_t>(entry.value));
        }
    }
    out.push_back(MAP_END);
}

bool vdf_keys_match(std::string_view a, std::string_view b) {
    return eq_ignore_ascii_case(a, b);
}

const VdfValue* vdf_get(const VdfMap& map, std::string_view key) {
    for (const VdfEntry& entry : map.entries)
        if (vdf_keys_match(entry.key, key)) return &entry.value;
    return nullptr;
}

VdfValue* vdf_get(VdfMap& map, std::string_view key) {
    // Reuses the const lookup; removing constness is sound here because the map itself is
    // non-const.
    return const_cast<VdfValue*>(vdf_get(static_cast<const VdfMap&>(map), key));
}

void vdf_set(VdfMap& map, std::string_view key, VdfValue value) {
    // Only the first match is replaced; later duplicates keep their values and the entry keeps its
    // original key casing.
    if (VdfValue* existing = vdf_get(map, key)) {
        *existing = std::move(value);
        return;
    }
    map.entries.push_back(VdfEntry{std::string(key), std::move(value)});
}

// in_place_type selects the std::string alternative explicitly, so the text can never end up as
// another kind.
VdfValue vdf_string(std::string_view text) { return VdfValue(std::in_place_type<std::string>, text); }

}  // namespace orvane
