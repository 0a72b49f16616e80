/*
 * Parses arbitrary bytes as a VDF map and, on success, writes it back. It traps unless the output
 * equals exactly the cursor.pos bytes consumed, leaving any trailing bytes unchecked.
 */
#include "steam/vdf.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::VdfCursor cursor{std::string_view(reinterpret_cast<const char*>(data), size)};
    auto map = orvane::read_vdf_map(cursor);
    if (!map) return 0;
    // Whatever was read is written back byte for byte.
    std::string out;
    orvane::write_vdf_map(*map, out);
    if (out.size() != cursor.pos || std::memcmp(out.data(), data, out.size()) != 0) __builtin_trap();
    return 0;
}
