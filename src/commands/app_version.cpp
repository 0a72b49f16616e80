/*
 * Parses and writes semantic versions. The three numbers are read in turn by take_number, which
 * moves a view past each one, and the dots between them are checked. An optional "+build" is split
 * off before the "-pre" part is read. The application version is parsed and written back once, and
 * the resulting text is kept in a static for every later call.
 */
#include "commands/app_version.hpp"

#include <fmt/format.h>

#include <charconv>

namespace orvane {
namespace {

// Reads a decimal number at the front of rest and moves rest past it. It fails when no digit
// starts rest or the number overflows 64 bits; "07" fails while "0" and "10" pass.
bool take_number(std::string_view& rest, std::uint64_t& out) {
    const char* end = rest.data() + rest.size();
    auto [ptr, ec] = std::from_chars(rest.data(), end, out);
    if (ec != std::errc() || ptr == rest.data()) return false;
    // No leading zeros, as semantic versions require.
    if (*rest.data() == '0' && ptr - rest.data() > 1) return false;
    rest.remove_prefix(static_cast<std::size_t>(ptr - rest.data()));
    return true;
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    std::string_view rest = text;
    const std::string bad = fmt::format("invalid version {:?}", text);
    if (!take_number(rest, v.major) || !rest.starts_with('.')) return std::unexpected(bad);
    rest.remove_prefix(1);
    if (!take_number(rest, v.minor) || !rest.starts_with('.')) return std::unexpected(bad);
    rest.remove_prefix(1);
    if (!take_number(rest, v.patch)) return std::unexpected(bad);
    // The cut is made at the first '+', so "1.2.3-rc+b" gives head "-rc" and build "b". A lone "+"
    // or a head not starting with "-" is rejected.
    const auto plus = rest.find('+');
    std::string_view head = rest.substr(0, plus);
    if (plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (v.build.empty()) return std::unexpected(bad);
    }
    if (!head.empty()) {
        if (head[0] != '-' || head.size() == 1) return std::unexpected(bad);
        v.pre = std::string(head.substr(1));
    }
    return v;
}

std::string semantic_version_text(const SemanticVersion& v) {
    std::string text = fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
    if (!v.pre.empty()) text += "-" + v.pre;
    if (!v.build.empty()) text += "+" + v.build;
    return text;
}

std::string app_version_string() {
    // The text is fixed at build time, so reading it cannot fail.
    static const SemanticVersion version = *parse_semantic_version(APP_VERSION);
    return semantic_version_text(version);
}

}  // namespace orvane
