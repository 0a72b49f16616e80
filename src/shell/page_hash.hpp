#pragma once
// The hash behind the embedded page tables; the build-time generator and the lookups
// at run time share it, so both must stay in this one place.
#include <cstdint>
#include <string_view>

namespace orvane {

struct PageHashes {
    std::uint32_t g;   // picks the displacement pair
    std::uint32_t f1;  // multiplied by the pair's first value
    std::uint32_t f2;  // added to it
};

constexpr std::uint64_t page_hash_mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

constexpr PageHashes page_hashes(std::uint64_t key, std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ key;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t a = page_hash_mix(h);
    const std::uint64_t b = page_hash_mix(a ^ key);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

struct PageDisplacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

// The one candidate index for these hashes.
constexpr std::uint32_t page_slot(const PageHashes& h, PageDisplacement d, std::uint32_t entries) {
    return (d.d2 + h.f1 * d.d1 + h.f2) % entries;
}

}  // namespace orvane
