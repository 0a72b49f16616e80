#include "release/version.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <charconv>

namespace orvane {
namespace {

std::uint64_t next_version_component(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    // For an unsigned type from_chars takes digits only (no sign, no space) and fails on
    // an empty piece and on overflow; anything left over makes the piece 0 as well.
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc() || ptr != piece.data() + piece.size()) return 0;
    return value;
}

}  // namespace

ParsedVersion parse_version(std::string_view text) {
    std::string_view s = trim_text(text);
    while (!s.empty() && s.front() == 'v') s.remove_prefix(1);
    ParsedVersion out;
    std::string_view numeric = s;
    if (auto dash = s.find('-'); dash != std::string_view::npos) {
        numeric = s.substr(0, dash);
        out.pre_release = std::string(s.substr(dash + 1));
    }
    for (;;) {
        auto dot = numeric.find('.');
        out.numbers.push_back(next_version_component(numeric.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        numeric.remove_prefix(dot + 1);
    }
    return out;
}

bool is_newer_version(std::string_view a_text, std::string_view b_text) {
    const ParsedVersion a = parse_version(a_text);
    const ParsedVersion b = parse_version(b_text);
    const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
        if (x != y) return x > y;
    }
    if (!a.pre_release) return b.pre_release.has_value();
    if (!b.pre_release) return false;
    // std::string compares as unsigned bytes through char_traits<char>.
    return *a.pre_release > *b.pre_release;
}

}  // namespace orvane
