#pragma once
// Steam's binary key-value format (shortcuts.vdf): an ordered tree that keeps duplicate keys,
// raw key bytes and every value exactly as read, so a file written back is byte-identical.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane {

struct VdfEntry;

// Entries in file (or insertion) order; keys need not be unique.
struct VdfMap {
    std::vector<VdfEntry> entries;
    bool operator==(const VdfMap&) const;
};

// Steam's 32-bit float, kept as the four bytes read so it is written back unchanged.
struct VdfFloat32 {
    std::array<std::uint8_t, 4> bytes{};
    bool operator==(const VdfFloat32&) const = default;
};

// The five kinds, in the order Map, Str, Int32, Float32, UInt64. A Str holds raw bytes.
using VdfValue = std::variant<VdfMap, std::string, std::int32_t, VdfFloat32, std::uint64_t>;

struct VdfEntry {
    std::string key;  // raw bytes, never containing 0x00
    VdfValue value;
    bool operator==(const VdfEntry&) const = default;
};

inline bool VdfMap::operator==(const VdfMap& other) const { return entries == other.entries; }

// The file's bytes and a read position.
struct VdfCursor {
    std::string_view data;
    std::size_t pos = 0;
};

// Nested maps deeper than this are refused, so a hostile file cannot exhaust the stack.
// Real shortcuts files nest four levels (root, "shortcuts", one shortcut, its "tags").
inline constexpr int VDF_MAX_DEPTH = 64;

std::expected<VdfMap, std::string> read_vdf_map(VdfCursor& cursor);
std::expected<std::string, std::string> read_vdf_cstring(VdfCursor& cursor);
std::expected<std::string_view, std::string> read_vdf_bytes(VdfCursor& cursor, std::size_t n);

// Appends the map's bytes, its end byte included.
void write_vdf_map(const VdfMap& map, std::string& out);

// Same length and equal bytes after folding ASCII A-Z to a-z; nothing else is folded.
bool vdf_keys_match(std::string_view a, std::string_view b);

// The first entry whose key matches, one level only.
const VdfValue* vdf_get(const VdfMap& map, std::string_view key);
VdfValue* vdf_get(VdfMap& map, std::string_view key);

// Replaces the value of the first matching entry (its key bytes and place stay), else appends.
void vdf_set(VdfMap& map, std::string_view key, VdfValue value);

VdfValue vdf_string(std::string_view text);

}  // namespace orvane
