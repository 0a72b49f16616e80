/*
 * Splits the input at its first newline into versions a and b, with b empty when there is none. It
 * traps if is_newer_version holds both ways or holds for a against itself.
 */
#include "release/version.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    auto cut = all.find('\n');
    std::string_view a = all.substr(0, cut);
    std::string_view b = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    (void)orvane::parse_version(a);
    // An order: never both ways, never against itself.
    if (orvane::is_newer_version(a, b) && orvane::is_newer_version(b, a)) __builtin_trap();
    if (orvane::is_newer_version(a, a)) __builtin_trap();
    return 0;
}
