#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Whether every byte belongs to a well-formed UTF-8 sequence (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The byte length of the well-formed sequence starting at byte i (i < text.size()), or 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// Text with each maximal ill-formed part of a sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace orvane
