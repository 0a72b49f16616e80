/*
 * Text helpers for UTF-8 input: trimming Unicode white space, case folding and comparison limited
 * to ASCII, and escaping control characters. Trimming uses a lenient local decoder that turns any
 * malformed lead byte into U+FFFD. U+FFFD is never space, so such bytes stop the trim. Escaping
 * relies on the strict utf8_sequence_length instead.
 */
#include "common/text.hpp"

#include "common/utf8.hpp"

#include <cstdint>

namespace orvane {
namespace {

// Only A-Z are folded, so the result does not depend on the C locale.
char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_unicode_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the code point starting at i; len is its byte length (1 for anything malformed).
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    const auto c = static_cast<unsigned char>(s[i]);
    len = 1;
    if (c < 0x80) return c;
    // The lead byte's high bits give n. A stray continuation byte, or a byte from 0xF8 up, gives
    // 0.
    std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0xFFFD;
    // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    std::uint32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    len = n;
    return cp;
}

}  // namespace

std::string_view trim_text(std::string_view s) {
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t len;
        if (!is_unicode_space(decode_at(s, start, len))) break;
        start += len;
    }
    std::size_t end = s.size();
    while (end > start) {
        // Step back to the start of the last code point.
        std::size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
        std::size_t len;
        // A space is trimmed only when its sequence ends exactly at end. If the decoded length
        // runs past end, those bytes are kept.
        if (!is_unicode_space(decode_at(s, b, len)) || b + len != end) break;
        end = b;
    }
    return s.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold_ascii(c);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
    return true;
}

std::string escape_controls(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](std::string_view bytes) {
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0x0F];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_length(text, i);
        if (len == 0) {
            // An ill-formed byte is escaped on its own and scanning resumes at the next byte, so
            // FF 41 becomes \xff followed by A.
            escape(text.substr(i, 1));
            ++i;
            continue;
        }
        const auto b0 = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL are single bytes. The C1 controls U+0080 to U+009F are the two-byte
        // sequences C2 80 to C2 9F.
        const bool c0_or_del = len == 1 && (b0 < 0x20 || b0 == 0x7F);
        const bool c1 = len == 2 && b0 == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c0_or_del || c1) escape(text.substr(i, len));
        else out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace orvane
