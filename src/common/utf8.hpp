#pragma once
#include <string>
#include <string_view>

namespace orvane {

// Whether every byte belongs to a well-formed UTF-8 sequence (no overlong forms, surrogates or
// values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Text with each maximal ill-formed part of a sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace orvane
