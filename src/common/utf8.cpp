/*
 * Classifies UTF-8 by the well-formed byte ranges, and validation, sequence length and lossy
 * repair are all built on that. Each lead byte fixes how many continuation bytes follow and the
 * allowed range of the first one. Those ranges turn away overlong forms, surrogates and values
 * past U+10FFFF.
 */
#include "common/utf8.hpp"

namespace orvane {
namespace {

// Length of the well-formed sequence at i, or 0 with bad = length of the maximal ill-formed prefix.
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t need;
    // E0 requires A0 to BF next, which excludes overlong forms. ED caps the next byte at 9F, which
    // excludes surrogates. F0 and F4 bound the four-byte range.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) need = 1;
    else if (b0 == 0xE0) { need = 2; lo = 0xA0; }
    else if (b0 >= 0xE1 && b0 <= 0xEC) need = 2;
    else if (b0 == 0xED) { need = 2; hi = 0x9F; }
    else if (b0 >= 0xEE && b0 <= 0xEF) need = 2;
    else if (b0 == 0xF0) { need = 3; lo = 0x90; }
    else if (b0 >= 0xF1 && b0 <= 0xF3) need = 3;
    else if (b0 == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        // A sequence cut off by the end of the text is ill-formed, and bad then covers the bytes
        // that are present.
        if (i + k >= s.size()) return 0;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        // bad counts the lead byte and every continuation accepted so far. For example, E2 82 41
        // gives bad 2, so lossy_utf8 emits one U+FFFD for E2 82 and then keeps the A.
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    std::size_t bad;
    return utf8_sequence_at(text, i, bad);
}

bool is_valid_utf8(std::string_view text) {
    std::size_t bad;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8_sequence_at(text, i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t bad;
        if (const std::size_t len = utf8_sequence_at(bytes, i, bad)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

}  // namespace orvane
