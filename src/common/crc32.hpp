#pragma once
#include <cstdint>
#include <string_view>
#include <zlib.h>

namespace orvane {

// CRC-32 (the ZIP and PNG one), continued from `crc`; start with 0.
inline std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
    // zlib takes lengths as uInt; feed large inputs in pieces.
    while (!bytes.empty()) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
        crc = static_cast<std::uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n));
        bytes.remove_prefix(n);
    }
    return crc;
}

inline std::uint32_t crc32_of(std::string_view bytes) { return crc32_update(0, bytes); }

}  // namespace orvane
