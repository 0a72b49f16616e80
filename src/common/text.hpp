#pragma once
#include <string>
#include <string_view>

namespace orvane {

// Removes Unicode white space at both ends (the text is taken as UTF-8).
std::string_view trim_text(std::string_view text);

// The text with A-Z folded to a-z; every other byte, UTF-8 included, is kept.
std::string ascii_lower(std::string_view text);

// Equal lengths and equal bytes once A-Z are folded to a-z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace orvane
